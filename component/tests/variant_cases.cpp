/*
 * Generates random VARIANTs, from well-formed frames to descriptors whose claims do not hold, and
 * states which result and message each should get when offered as a frame. VariantGenerator::next
 * picks a kind of case and fills it through builders that call one another, with a depth that
 * falls at each nested variant. What they allocate is recorded in the VariantCase, which owns it
 * until clear() puts altered descriptors back and frees them. The recorded memory regions let
 * snapshot() show whether anything was written to. intake_verdict and describe take any such value
 * and only read it.
 */
#include "variant_cases.h"

#include "catalogue.h"
#include "fixed_record_info.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace dravix::test {

namespace {

// The types a VARIANT holds by value (VT_VARIANT only ever by reference).
constexpr VARTYPE scalar_types[] = {
    VT_EMPTY, VT_NULL,     VT_I2,    VT_I4,   VT_R4,      VT_R8,      VT_CY,     VT_DATE,
    VT_BSTR,  VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_DECIMAL, VT_I1,     VT_UI1,
    VT_UI2,   VT_UI4,      VT_I8,    VT_UI8,  VT_INT,     VT_UINT,    VT_RECORD,
};
// The element types the runtime makes arrays of (records through SafeArrayCreateEx).
constexpr VARTYPE array_types[] = {
    VT_I1,      VT_UI1,   VT_I2,   VT_UI2,     VT_I4,      VT_UI4,    VT_INT,  VT_UINT,
    VT_I8,      VT_UI8,   VT_R4,   VT_R8,      VT_CY,      VT_DATE,   VT_BSTR, VT_DISPATCH,
    VT_UNKNOWN, VT_ERROR, VT_BOOL, VT_VARIANT, VT_DECIMAL, VT_RECORD,
};
// Flags a hand-built descriptor may carry; FADF_RECORD only on one made for records, which then
// holds the record information.
constexpr USHORT free_features[] = {
    FADF_AUTO,
    FADF_STATIC,
    FADF_EMBEDDED,
    FADF_FIXEDSIZE,
    FADF_HAVEIID,
    FADF_HAVEVARTYPE,
    FADF_BSTR,
    FADF_UNKNOWN,
    FADF_DISPATCH,
    FADF_VARIANT,
};
// Made arrays hold at most this many elements; hand-built descriptors get a data block only when
// every reading of what they claim (elements of any size up to a VARIANT's) stays within it.
constexpr std::uint64_t max_elements = 1024;
// At the 24 bytes per element that hand_built reckons with, this allows up to 2730 claimed
// elements.
constexpr std::uint64_t max_data_bytes = 1 << 16;

// A refusal carries no data pointer; only the accepting verdict has one.
Verdict refused(HRESULT hr, const char* message) {
    return {hr, message, nullptr};
}

// Looks at both the element type and the feature flags, as either can make a reader treat the data
// as pointers. hand_built leaves such data zeroed, so that it reads as null pointers or empty
// variants, and does not fill it with random bytes.
bool holds_pointers(VARTYPE element, USHORT features) {
    return element == VT_BSTR || element == VT_UNKNOWN || element == VT_DISPATCH || element == VT_VARIANT ||
           element == VT_RECORD ||
           (features & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD)) != 0;
}

// With no dimensions the product stays 1, so a descriptor that claims none still counts as one
// element.
std::uint64_t element_count(const SAFEARRAY* array, UINT dims) {
    std::uint64_t count = 1;
    for (UINT d = 0; d < dims; ++d) {
        count *= array->rgsabound[d].cElements;
        if (count > (std::uint64_t{1} << 40)) {
            return count; // enough to know it is too many
        }
    }
    return count;
}

} // namespace

// The order of the checks is part of the result: a value with several faults gets the code and
// message of the first one met. Reordering them changes the expected verdict, for example for an
// array that has both the wrong size and no free lock.
Verdict intake_verdict(const VARIANT& frame, LONG columns, LONG lines) {
    const VARIANT* v = &frame;
    // Just one level of variant reference is followed. If the inner variant is itself a reference
    // to a variant, it lacks VT_ARRAY and is refused by the next check.
    if (V_VT(v) == (VT_BYREF | VT_VARIANT)) {
        v = V_VARIANTREF(v);
        if (v == nullptr) {
            return refused(E_INVALIDARG, msg::invalid_input);
        }
    }
    const VARTYPE type = V_VT(v);
    if ((type & VT_ARRAY) == 0) {
        return refused(E_INVALIDARG, msg::invalid_input);
    }
    SAFEARRAY* array = nullptr;
    if ((type & VT_BYREF) != 0) {
        SAFEARRAY** reference = V_ARRAYREF(v);
        // A null reference and a reference to a null array both end as a null array, so they share
        // one refusal.
        array = reference != nullptr ? *reference : nullptr;
    } else {
        array = V_ARRAY(v);
    }
    if (array == nullptr) {
        return refused(E_INVALIDARG, msg::invalid_input);
    }
    const VARTYPE element = static_cast<VARTYPE>(type & ~(VT_ARRAY | VT_BYREF));
    // The variant's claim and the descriptor must agree: a VT_UI1 claim over an array of 8-byte
    // elements is refused here because cbElements is 8. Signed bytes are accepted as well as
    // unsigned ones.
    if ((element != VT_UI1 && element != VT_I1) || array->cbElements != 1) {
        return refused(E_INVALIDARG, msg::invalid_data_type);
    }
    // Has to come before the size check, which reads two bounds; a one-dimensional descriptor
    // holds only one.
    if (array->cDims != 2) {
        return refused(E_INVALIDARG, msg::invalid_dimension);
    }
    // The descriptor keeps the last dimension first.
    if (array->rgsabound[1].cElements != static_cast<ULONG>(columns) ||
        array->rgsabound[0].cElements != static_cast<ULONG>(lines)) {
        return refused(E_INVALIDARG, msg::incompatible_size);
    }
    // The runtime takes at most 0xFFFF locks.
    if (array->cLocks >= 0xffff) {
        return refused(E_INVALIDARG, msg::array_not_lockable);
    }
    // Tested last, so an array that has neither a free lock nor data reports the lock.
    if (array->pvData == nullptr) {
        return refused(E_POINTER, msg::internal_pointer_error);
    }
    // Lower bounds are never looked at: pvData points to the first element whatever index that
    // element has.
    return {S_OK, nullptr, static_cast<const std::uint8_t*>(array->pvData)};
}

// Reads only the variant and the descriptor, never the elements, so it also works for arrays
// without data or with impossible sizes. Null references and plain values give just the type
// number. Bounds are printed as stored, last dimension first.
std::string describe(const VARIANT& value) {
    char text[256];
    const VARTYPE type = V_VT(&value);
    const SAFEARRAY* array = nullptr;
    if ((type & VT_ARRAY) != 0) {
        if ((type & VT_BYREF) != 0) {
            array = V_ARRAYREF(&value) != nullptr ? *V_ARRAYREF(&value) : nullptr;
        } else {
            array = V_ARRAY(&value);
        }
    }
    if (type == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&value) != nullptr) {
        return "reference to " + describe(*V_VARIANTREF(&value));
    }
    if (array == nullptr) {
        std::snprintf(text, sizeof text, "vt 0x%04X", type);
        return text;
    }
    std::snprintf(text,
                  sizeof text,
                  "vt 0x%04X: %u dimensions, %lu-byte elements, features 0x%04X, %lu locks, data %s, bounds",
                  type,
                  array->cDims,
                  static_cast<unsigned long>(array->cbElements),
                  array->fFeatures,
                  static_cast<unsigned long>(array->cLocks),
                  array->pvData != nullptr ? "present" : "null");
    // Copied before the loop uses the same buffer again for each bound.
    std::string described = text;
    for (UINT d = 0; d < array->cDims; ++d) {
        std::snprintf(text,
                      sizeof text,
                      " [%lu from %ld]",
                      static_cast<unsigned long>(array->rgsabound[d].cElements),
                      static_cast<long>(array->rgsabound[d].lLbound));
        described += text;
    }
    return described;
}

// --- VariantCase -------------------------------------------------------------------------------

void* VariantCase::block(std::size_t bytes) {
    // The trailing parentheses zero the memory, so a block that is not filled reads as null
    // pointers and empty variants. The block is freed by clear(), and growth of blocks_ does not
    // move it, since the list holds only the pointers.
    blocks_.emplace_back(new unsigned char[bytes]());
    region(blocks_.back().get(), bytes);
    return blocks_.back().get();
}

// Joins the bytes of the variant itself and of each recorded region, in the order they were
// recorded. Two snapshots taken around a call are equal only if it left all those bytes as they
// were. They are comparable only while no region is added and the case is not cleared.
std::vector<std::uint8_t> VariantCase::snapshot() const {
    std::vector<std::uint8_t> bytes;
    const auto* top = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), top, top + sizeof value);
    for (const auto& [start, size] : regions_) {
        const auto* p = static_cast<const std::uint8_t*>(start);
        bytes.insert(bytes.end(), p, p + size);
    }
    return bytes;
}

void VariantCase::clear() {
    // Each array as it was made, so that the runtime frees exactly what it allocated.
    for (auto it = arrays_.rbegin(); it != arrays_.rend(); ++it) {
        SAFEARRAY* array = it->array;
        // SafeArrayDestroy refuses a locked array, so the lock count set for the case has to go
        // first.
        array->cLocks = 0;
        // The flags decide how the runtime frees the data and its elements, so the ones added for
        // the case must not be in force here.
        array->fFeatures = it->features;
        // For a hand-built descriptor this is null, which detaches the data block; blocks_ owns
        // that and frees it below.
        array->pvData = it->data;
        if (it->descriptor_only) {
            SafeArrayDestroyDescriptor(array);
        } else {
            SafeArrayDestroy(array);
        }
    }
    arrays_.clear();
    consistent = true;
    for (BSTR s : strings_) {
        SysFreeString(s);
    }
    strings_.clear();
    blocks_.clear();
    regions_.clear();
    // Reset with VariantInit and not VariantClear: whatever the value points to was freed above or
    // belongs to the generator's objects, and clearing would free or release it a second time.
    VariantInit(&value);
}

// --- VariantGenerator --------------------------------------------------------------------------

VariantGenerator::VariantGenerator(std::uint64_t seed, LONG columns, LONG lines, const CaseObjects& objects)
    : random_(seed), columns_(columns), lines_(lines), objects_(objects) {}

// Of 100 cases about 12 are good frames, 8 are frames with one late fault, 10 are arrays shaped
// near the frame, and the other 70 are anything at all, nested up to two levels. The case should
// arrive cleared: nothing is cleared here, and arrays_.back() is meant to be the frame just made.
void VariantGenerator::next(VariantCase& c) {
    const std::uint32_t roll = random_.below(100);
    if (roll < 12) {
        frame_value(c, c.value);
    } else if (roll < 20) {
        // A frame with its last fault: locked as often as the runtime allows, or without data.
        frame_value(c, c.value);
        if (!c.arrays_.empty()) {
            SAFEARRAY* frame = c.arrays_.back().array;
            if (random_.percent(60)) {
                // One more than the highest count frame_value sets, and the lowest that
                // intake_verdict refuses.
                frame->cLocks = 0xffff;
            } else {
                frame->pvData = nullptr;
                c.consistent = false;
            }
        }
    } else if (roll < 30) {
        // Shapes at and around the frame's, of every element size.
        VARTYPE element = VT_EMPTY;
        SAFEARRAY* array = made_array(c, element, 1, true);
        V_VT(&c.value) = static_cast<VARTYPE>(VT_ARRAY | claimed_type(element));
        V_ARRAY(&c.value) = array;
    } else {
        any(c, c.value, 2);
    }
}

// At depth 0 the share for references goes to scalars, making 45 arrays to 55 scalars. Arrays
// remain possible there, but fill_elements then gives variant elements only scalars, and that ends
// the recursion.
void VariantGenerator::any(VariantCase& c, VARIANT& v, int depth) {
    const std::uint32_t roll = random_.below(100);
    if (roll < 45) {
        array_value(c, v, depth);
    } else if (roll < 75 || depth == 0) {
        scalar(c, v, depth);
    } else {
        by_reference(c, v, depth);
    }
}

// A null BSTR is a valid form of the empty string, so one in ten is null. The others have 0 to 39
// code units and belong to the case, so a variant that holds one must not be cleared by itself.
BSTR VariantGenerator::string(VariantCase& c) {
    if (random_.percent(10)) {
        return nullptr;
    }
    OLECHAR text[40];
    const UINT length = random_.below(40);
    for (UINT i = 0; i < length; ++i) {
        // Embedded NULs, surrogates and every other code unit.
        text[i] = static_cast<OLECHAR>(random_.percent(10) ? 0 : random_.below(0x10000));
    }
    BSTR s = SysAllocStringLen(text, length);
    c.strings_.push_back(s);
    return s;
}

void VariantGenerator::scalar(VariantCase& c, VARIANT& v, int /*depth*/) {
    VariantInit(&v);
    VARTYPE type = random_.pick(scalar_types);
    const std::uint32_t roll = random_.below(100);
    if (roll < 8) {
        type = static_cast<VARTYPE>(random_.below(0x50)); // every small type, valid or not
    } else if (roll < 13) {
        // Garbage, without VT_ARRAY and VT_BYREF, which the other kinds cover.
        type = static_cast<VARTYPE>(random_.below(0x10000) & ~(VT_ARRAY | VT_BYREF));
    }
    switch (type) {
    case VT_BSTR:
        V_BSTR(&v) = string(c);
        break;
    case VT_DISPATCH:
        // The pointer is stored without AddRef, so the variant only borrows the object, and
        // nothing may release it on the variant's behalf.
        V_DISPATCH(&v) = random_.percent(10) ? nullptr : objects_.dispatch;
        break;
    case VT_UNKNOWN:
        V_UNKNOWN(&v) = random_.percent(10) ? nullptr : objects_.unknown;
        break;
    case VT_RECORD:
        V_RECORD(&v) = c.block(FixedRecordInfo::record_size);
        V_RECORDINFO(&v) = objects_.record;
        break;
    case VT_DECIMAL: {
        DECIMAL d{};
        // Scales run from 0 to 28, the range a DECIMAL allows.
        d.scale = static_cast<BYTE>(random_.below(29));
        d.sign = random_.percent(50) ? DECIMAL_NEG : 0;
        d.Hi32 = static_cast<ULONG>(random_.next());
        d.Lo64 = random_.next();
        V_DECIMAL(&v) = d;
        break;
    }
    default:
        // All eight bytes of the union are random, whatever the type's width. A VT_UI1 thus has
        // garbage above its one byte, and a VT_BOOL is seldom one of the two regular values.
        if (type <= VT_UINT || type == VT_I8 || type == VT_UI8) {
            V_UI8(&v) = random_.next();
        } else {
            // A type no reader may take a value from; the union still points at memory of ours.
            V_BYREF(&v) = c.block(32);
        }
        break;
    }
    // The type must be written last: a DECIMAL fills the whole VARIANT, its reserved first word
    // lying over vt, so V_DECIMAL wipes a type set earlier.
    V_VT(&v) = type;
}

// About a third of the references lead to another variant, which may be a reference or an array in
// turn; the rest lead to a plain value. Called only with a depth above 0, so the inner depth does
// not go negative.
void VariantGenerator::by_reference(VariantCase& c, VARIANT& v, int depth) {
    VariantInit(&v);
    if (random_.percent(35)) {
        auto* inner = static_cast<VARIANT*>(c.block(sizeof(VARIANT)));
        VariantInit(inner);
        any(c, *inner, depth - 1);
        V_VT(&v) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&v) = random_.percent(5) ? nullptr : inner;
        return;
    }
    const VARTYPE type = random_.pick(scalar_types);
    // Zeroed, and large enough for the widest value copied in below, a 16-byte DECIMAL.
    void* target = c.block(32);
    switch (type) {
    case VT_BSTR:
        *static_cast<BSTR*>(target) = string(c);
        break;
    case VT_DISPATCH:
        *static_cast<IDispatch**>(target) = objects_.dispatch;
        break;
    case VT_UNKNOWN:
        *static_cast<IUnknown**>(target) = objects_.unknown;
        break;
    case VT_RECORD:
        // By reference or not, a record is its data and its description.
        V_RECORD(&v) = target;
        V_RECORDINFO(&v) = objects_.record;
        V_VT(&v) = VT_BYREF | VT_RECORD;
        // Leaves before the shared ending, because the union already holds the record's two
        // pointers; a record reference therefore never gets the null target used there.
        return;
    case VT_DECIMAL: {
        DECIMAL d{};
        d.scale = static_cast<BYTE>(random_.below(29));
        d.Lo64 = random_.next();
        std::memcpy(target, &d, sizeof d);
        break;
    }
    default: {
        const std::uint64_t bits = random_.next();
        std::memcpy(target, &bits, sizeof bits);
        break;
    }
    }
    V_VT(&v) = static_cast<VARTYPE>(VT_BYREF | type);
    // The type is kept even when the target is null, so a reader has to check the pointer and
    // cannot go by vt alone.
    V_BYREF(&v) = random_.percent(3) ? nullptr : target;
}

// Picks the type the variant will claim, which need not be the array's own: 60 in 100 are honest,
// 20 say bytes whatever the elements are, and the rest are random. Values stay below 0x1000, clear
// of the VT_ARRAY and VT_BYREF bits that the callers add.
VARTYPE VariantGenerator::claimed_type(VARTYPE element) {
    const std::uint32_t roll = random_.below(100);
    if (roll < 60) {
        return element;
    }
    if (roll < 75) {
        return VT_UI1;
    }
    if (roll < 80) {
        return VT_I1;
    }
    if (roll < 90) {
        return random_.pick(array_types);
    }
    return static_cast<VARTYPE>(random_.below(0x1000));
}

// Null can turn up at three places: the array pointer, the slot that a reference points to, and
// the reference itself. An array left out this way is still on the case's list and is freed by
// clear().
void VariantGenerator::array_value(VariantCase& c, VARIANT& v, int depth) {
    VariantInit(&v);
    VARTYPE element = VT_EMPTY;
    SAFEARRAY* array = made_array(c, element, depth, false);
    const VARTYPE claimed = claimed_type(element);
    if (random_.percent(25)) {
        auto* slot = static_cast<SAFEARRAY**>(c.block(sizeof(SAFEARRAY*)));
        *slot = random_.percent(5) ? nullptr : array;
        V_VT(&v) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | claimed);
        V_ARRAYREF(&v) = random_.percent(3) ? nullptr : slot;
    } else {
        V_VT(&v) = static_cast<VARTYPE>(VT_ARRAY | claimed);
        V_ARRAY(&v) = random_.percent(3) ? nullptr : array;
    }
}

// With positive columns and lines, and if the array can be made, the result passes every check of
// intake_verdict. The variation is in what must not matter: signedness, lower bounds, pixel
// values, spare locks and the way the array is passed.
void VariantGenerator::frame_value(VariantCase& c, VARIANT& v) {
    VariantInit(&v);
    const VARTYPE element = random_.percent(80) ? VT_UI1 : VT_I1;
    // Bounds are given first dimension first, and the runtime stores them reversed; that is why
    // intake_verdict looks for the columns in rgsabound[1].
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(columns_), lower_bound()},
                                {static_cast<ULONG>(lines_), lower_bound()}};
    SAFEARRAY* array = SafeArrayCreate(element, 2, bounds);
    if (array == nullptr) {
        return;
    }
    // Recorded before anything is altered, since clear() puts back exactly these flags and this
    // data pointer.
    c.arrays_.push_back({array, false, array->fFeatures, array->pvData});
    const std::size_t bytes = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(lines_);
    auto* pixels = static_cast<std::uint8_t*>(array->pvData);
    for (std::size_t i = 0; i < bytes; ++i) {
        pixels[i] = static_cast<std::uint8_t>(random_.next());
    }
    // SAFEARRAY already includes one bound, so two dimensions need one more.
    c.region(array, sizeof(SAFEARRAY) + sizeof(SAFEARRAYBOUND));
    c.region(pixels, bytes);
    // Locked by its owner, as often as still leaves one lock free.
    array->cLocks = random_.percent(85) ? 0 : random_.pick<ULONG>({1u, 0x7fffu, 0xfffeu});
    VARIANT frame;
    VariantInit(&frame);
    if (random_.percent(70)) {
        V_VT(&frame) = static_cast<VARTYPE>(VT_ARRAY | element);
        V_ARRAY(&frame) = array;
    } else {
        auto* slot = static_cast<SAFEARRAY**>(c.block(sizeof(SAFEARRAY*)));
        *slot = array;
        V_VT(&frame) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | element);
        V_ARRAYREF(&frame) = slot;
    }
    if (random_.percent(30)) {
        // As a scripting host passes its variable.
        auto* held = static_cast<VARIANT*>(c.block(sizeof(VARIANT)));
        *held = frame;
        V_VT(&v) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&v) = held;
    } else {
        v = frame;
    }
}

// Sizes cluster around the frame's, so that off-by-one and swapped dimensions come up often.
// Columns and lines must be at least 1: the arithmetic is unsigned, and 0 - 1 would become
// 0xFFFFFFFF.
ULONG VariantGenerator::count() {
    const auto c = static_cast<ULONG>(columns_);
    const auto l = static_cast<ULONG>(lines_);
    return random_.pick<ULONG>({0u, 1u, 2u, 3u, 4u, c - 1, c, c + 1, l - 1, l, l + 1, 1 + random_.below(16)});
}

// The extremes test index arithmetic. From LONG_MAX - 3 only four elements have an index that fits
// a LONG; the fifth would pass its end.
LONG VariantGenerator::lower_bound() {
    return random_.pick({0L,
                         0L,
                         0L,
                         1L,
                         1L,
                         -1L,
                         -7L,
                         LONG_MIN,
                         LONG_MAX,
                         LONG_MAX - 3,
                         static_cast<LONG>(static_cast<std::int32_t>(random_.next()))});
}

// Of the four counts, 0xffff alone leaves no lock free, so the other three must not cause a
// refusal.
void VariantGenerator::set_locks(SAFEARRAY* array, std::uint32_t percent) {
    array->cLocks = random_.percent(percent) ? random_.pick<ULONG>({1u, 2u, 0xfffeu, 0xffffu}) : 0;
}

// Returns an array owned by the case and sets element to its true type, which the caller may then
// misstate in the variant. near_frame asks for two dimensions close to the frame's. While
// consistent_only_ is set, neither hand-built descriptors nor missing data occur.
SAFEARRAY* VariantGenerator::made_array(VariantCase& c, VARTYPE& element, int depth, bool near_frame) {
    if (!near_frame && !consistent_only_ && random_.percent(30)) {
        return hand_built(c, element);
    }
    SAFEARRAYBOUND bounds[4] = {};
    UINT dims = 2;
    if (near_frame) {
        element = random_.pick({VT_UI1,
                                VT_UI1,
                                VT_UI1,
                                VT_I1,
                                VT_I2,
                                VT_UI2,
                                VT_I4,
                                VT_R4,
                                VT_R8,
                                VT_CY,
                                VT_VARIANT,
                                VT_BSTR,
                                VT_DECIMAL});
        // At least 2 of 7 column choices and 2 of 6 line choices are exact, so 4 or more in 42
        // start with the frame's own shape. Using l0 for the columns and c0 for the lines gives
        // the transposed frame.
        const auto c0 = static_cast<ULONG>(columns_);
        const auto l0 = static_cast<ULONG>(lines_);
        bounds[0] = {random_.pick<ULONG>({c0, c0, c0 - 1, c0 + 1, c0 + 4, l0, 1u}), lower_bound()};
        bounds[1] = {random_.pick<ULONG>({l0, l0, l0 - 1, l0 + 1, c0, 0u}), lower_bound()};
    } else {
        element = random_.pick(array_types);
        dims = random_.pick<UINT>({1u, 2u, 2u, 2u, 3u, 4u});
        for (UINT d = 0; d < dims; ++d) {
            bounds[d] = {count(), lower_bound()};
        }
    }
    // Small enough to make and fill quickly.
    for (;;) {
        std::uint64_t total = 1;
        UINT largest = 0;
        for (UINT d = 0; d < dims; ++d) {
            total *= bounds[d].cElements;
            largest = bounds[d].cElements > bounds[largest].cElements ? d : largest;
        }
        if (total <= max_elements) {
            break;
        }
        // Halving the largest bound keeps the shape roughly in proportion: 100 by 40 is 4000
        // elements, then 50 by 40 is 2000, then 25 by 40 is 1000 and fits. A frame of more than
        // 1024 elements therefore never keeps its exact shape here; only frame_value makes it.
        bounds[largest].cElements /= 2;
    }
    SAFEARRAY* array = element == VT_RECORD ? SafeArrayCreateEx(VT_RECORD, dims, bounds, objects_.record)
                                            : SafeArrayCreate(element, dims, bounds);
    if (array == nullptr) {
        // Not reached: the runtime makes arrays of every type above. A null array is an input too.
        element = VT_UI1;
        return nullptr;
    }
    // The flags and data pointer are saved before the steps below change them, as clear() needs
    // the originals.
    c.arrays_.push_back({array, false, array->fFeatures, array->pvData});
    c.region(array, sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND));
    if (array->pvData != nullptr) {
        c.region(array->pvData, static_cast<std::size_t>(element_count(array, dims)) * array->cbElements);
    }
    // Filling comes before the data pointer may be dropped below, because fill_elements does
    // nothing when pvData is null.
    fill_elements(c, array, element, depth);
    // Arrays of the frame's shape are where a lock count or missing data is the last thing wrong.
    set_locks(array, near_frame ? 40 : 20);
    if (random_.percent(10)) {
        // Flags that only say who frees the data; the array gets its own back before it goes.
        array->fFeatures = static_cast<USHORT>(
            array->fFeatures | random_.pick({FADF_AUTO, FADF_STATIC, FADF_EMBEDDED, FADF_FIXEDSIZE}));
    }
    if (!consistent_only_ && random_.percent(near_frame ? 10 : 5)) {
        // A descriptor that claims its elements but holds no data.
        array->pvData = nullptr;
        c.consistent = false;
    }
    return array;
}

// Takes only the descriptor from the runtime and then writes claims into it that need not agree
// with each other or with the data. The case is marked inconsistent from the start.
SAFEARRAY* VariantGenerator::hand_built(VariantCase& c, VARTYPE& element) {
    c.consistent = false;
    element = random_.pick(array_types);
    const UINT dims = 1 + random_.below(4);
    SAFEARRAY* array = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(element, dims, &array))) {
        return nullptr;
    }
    // The null data pointer recorded here, with the descriptor-only mark, makes clear() free the
    // descriptor alone.
    c.arrays_.push_back({array, true, array->fFeatures, nullptr});
    c.region(array, sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND));
    array->cbElements = random_.pick<ULONG>({0u, 1u, 1u, 1u, 2u, 3u, 4u, 8u, 16u, 24u, 255u, 65535u});
    // The claimed number of dimensions may shrink, even to 0, but never exceeds the number of
    // bounds allocated.
    array->cDims = static_cast<USHORT>(random_.percent(10) ? random_.below(dims + 1) : dims);
    const auto c0 = static_cast<ULONG>(columns_);
    const auto l0 = static_cast<ULONG>(lines_);
    for (UINT d = 0; d < dims; ++d) {
        // These sizes make 32-bit products wrap. (1 << 29) + l0 elements of 8 bytes come to 2^32 +
        // 8 * l0, which looks like 8 * l0. With 640 columns the last choice is 6710887, and times
        // 640 that is 2^32 + 384.
        const ULONG huge = random_.pick<ULONG>(
            {0xFFFFFFFFu, 0x80000000u, 0x10000u, (1u << 29) + l0, (1u << 29) + c0, 0xFFFFFFFFu / c0 + 1});
        array->rgsabound[d] = {random_.percent(20) ? huge : count(), lower_bound()};
    }
    USHORT features = static_cast<USHORT>(array->fFeatures & FADF_RECORD);
    for (const USHORT flag : free_features) {
        features = static_cast<USHORT>(features | (random_.percent(15) ? flag : 0));
    }
    array->fFeatures = features;
    // Comes after the flags are stored, because the runtime refuses record information for an
    // array without FADF_RECORD.
    if ((features & FADF_RECORD) != 0) {
        SafeArraySetRecordInfo(array, objects_.record);
    }
    const std::uint64_t claimed = element_count(array, array->cDims) * 24;
    if (claimed <= max_data_bytes && random_.percent(75)) {
        // The extra 64 bytes give even a claim of no elements a real block. A claim of 2 by 3
        // elements takes 6 * 24 = 144 bytes, so 208 are allocated.
        const auto bytes = static_cast<std::size_t>(claimed) + 64;
        auto* data = static_cast<std::uint8_t*>(c.block(bytes));
        if (!holds_pointers(element, features)) {
            for (std::size_t i = 0; i < bytes; ++i) {
                data[i] = static_cast<std::uint8_t>(random_.next());
            }
        }
        array->pvData = data;
    }
    set_locks(array, 20);
    return array;
}

// Writes straight into the data by flat index, so lower bounds play no part. The runtime zeroes
// new data, so elements skipped here stay null or empty.
void VariantGenerator::fill_elements(VariantCase& c, SAFEARRAY* array, VARTYPE element, int depth) {
    if (array->pvData == nullptr) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(element_count(array, array->cDims));
    auto* data = static_cast<std::uint8_t*>(array->pvData);
    switch (element) {
    case VT_BSTR:
        for (std::size_t i = 0; i < count; ++i) {
            if (random_.percent(50)) {
                // Owned by the array, which frees it.
                OLECHAR text[8];
                const UINT length = random_.below(8);
                for (UINT k = 0; k < length; ++k) {
                    text[k] = static_cast<OLECHAR>(random_.below(0x10000));
                }
                reinterpret_cast<BSTR*>(data)[i] = SysAllocStringLen(text, length);
            }
        }
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* object = element == VT_UNKNOWN ? objects_.unknown : objects_.dispatch;
        for (std::size_t i = 0; i < count; ++i) {
            if (random_.percent(50)) {
                // The array releases each object when it is destroyed, so every stored pointer
                // needs a reference of its own.
                object->AddRef();
                reinterpret_cast<IUnknown**>(data)[i] = object;
            }
        }
        break;
    }
    case VT_VARIANT: {
        // Nested values, arrays among them: the array owns copies, which VariantCopy makes.
        const bool outer = consistent_only_;
        // VariantCopy goes by what a nested array's descriptor says, so the sources must be arrays
        // whose data is really there. The earlier setting is restored afterwards because these
        // calls can nest.
        consistent_only_ = true;
        // At most 16 elements get a value, which bounds the work as nesting multiplies it; the
        // rest stay VT_EMPTY.
        for (std::size_t i = 0; i < count && i < 16; ++i) {
            VARIANT source;
            VariantInit(&source);
            if (depth > 0) {
                any(c, source, depth - 1);
            } else {
                scalar(c, source, 0);
            }
            // The source is not cleared afterwards: its strings, blocks and arrays belong to the
            // case, while the element owns the copy.
            VariantCopy(&reinterpret_cast<VARIANT*>(data)[i], &source);
        }
        consistent_only_ = outer;
        break;
    }
    case VT_RECORD:
        break;
    default:
        // Counts bytes, not elements, so each element is random over its full width.
        for (std::size_t i = 0; i < count * array->cbElements; ++i) {
            data[i] = static_cast<std::uint8_t>(random_.next());
        }
        break;
    }
}

} // namespace dravix::test
