/*
 * Makes synthetic gray frames, carries them into a component object and checks what comes back.
 * One Configuration can drive two parallel paths: created_object and submit go through the COM
 * properties and process_data, while configure_like_component and feed address a FlowEngine
 * directly, so equal frames in equal order give images to compare. The checkers take the caller's
 * file and line and open a ScopedTrace, which makes a failure point at the test. An ASSERT here
 * leaves only its helper; the calling test runs on.
 */
#include "frame_fixture.h"

#include "engine_codes.h"

#include <cmath>
#include <cstring>
#include <string>

namespace dravix::test {

namespace {

// The engine values of the mode names, as clients of the engine know them.
struct EngineMode {
    const wchar_t* name;
    std::int32_t value;
};
constexpr EngineMode computation_flags[] = {
    {L"spacetimederivatives", MODE_SPACETIMEDERIVATIVES},
    {L"changedetection", MODE_CHANGEDETECTION},
    {L"crossproducts", MODE_CROSSPRODUCTS},
    {L"squaredgradient", MODE_SQUAREDGRADIENT},
    {L"flowvalidation", MODE_FLOWVALIDATION},
    {L"flowmagnitude", MODE_FLOWMAGNITUDE},
    {L"dravix", MODE_DRAVIX},
    {L"all", MODE_ALL},
};
constexpr EngineMode timederivative_codes[] = {
    {L"recursive", TIMEDERIV_RECURSIVE},
    {L"batch", TIMEDERIV_BATCH},
};

template <std::size_t n>
std::int32_t engine_value(const EngineMode (&table)[n], const wchar_t* name) {
    for (const EngineMode& mode : table) {
        // The wstring makes == compare characters; two plain pointers would compare addresses.
        if (std::wstring(mode.name) == name) {
            return mode.value;
        }
    }
    ADD_FAILURE() << "no engine value for mode " << ::testing::PrintToString(std::wstring(name));
    return 0;
}

std::size_t element_size_of(VARTYPE element_type) {
    switch (element_type) {
    case VT_UI1:
    case VT_I1:
        return 1;
    case VT_I2:
        return 2;
    case VT_R4:
        return 4;
    case VT_R8:
        return 8;
    default:
        ADD_FAILURE() << "no size for element type " << element_type;
        return 0;
    }
}

} // namespace

HRESULT CountedUnknown::QueryInterface(REFIID iid, void** object) {
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// `value` must be initialised, because VariantClear first releases whatever it holds. With refs at
// 0 before the call, it is 1 afterwards and returns to 0 once the VARIANT is cleared. `counted`
// must outlive the VARIANT, which keeps its address.
void hold_counted(VARIANT* value, CountedUnknown& counted) {
    VariantClear(value);
    counted.AddRef();
    V_VT(value) = VT_UNKNOWN;
    V_UNKNOWN(value) = &counted;
}

Frame uniform_frame(LONG columns, LONG lines, int value) {
    return {columns,
            lines,
            std::vector<std::uint8_t>(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines),
                                      static_cast<std::uint8_t>(value))};
}

// Samples one fixed pattern at coordinates shifted back by the motion so far. With dx 1 and dy
// 0.5, pixel (3,1) of frame 2 has u = 1 and v = 0, the same as pixel (1,0) of frame 0, and both
// get 193.
Frame moving_frame(LONG columns, LONG lines, int t, double dx, double dy) {
    Frame frame = uniform_frame(columns, lines, 0);
    for (LONG y = 0; y < lines; ++y) {
        for (LONG x = 0; x < columns; ++x) {
            const double u = x - dx * t;
            const double v = y - dy * t;
            // The amplitudes 60 and 40 keep the value within 28..228, so the rounded result fits a
            // byte without wrapping.
            const double value = 128.0 + 60.0 * std::sin(0.45 * u) + 40.0 * std::cos(0.35 * v + 0.2 * u);
            frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
                         static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::lround(value));
        }
    }
    return frame;
}

SafeArray::~SafeArray() {
    if (a_ != nullptr) {
        SafeArrayDestroy(a_);
    }
}

// Copies the pointer, not the array: the VARIANT is valid only while this holder lives and must
// not be cleared, since the holder destroys the array. `type` is not compared with the array's
// real element type.
VARIANT SafeArray::by_value(VARTYPE type) const {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    V_ARRAY(&v) = a_;
    return v;
}

// If creation fails, the test fails and the returned holder is empty, so callers have to test
// get() before using it.
SafeArray make_array(VARTYPE element_type, std::vector<SAFEARRAYBOUND> dimensions) {
    SAFEARRAY* array = SafeArrayCreate(element_type, static_cast<UINT>(dimensions.size()), dimensions.data());
    EXPECT_NE(array, nullptr);
    return SafeArray(array);
}

SafeArray frame_array(const Frame& frame, VARTYPE element_type, LONG lower_bound) {
    SafeArray array = make_array(
        element_type,
        {{static_cast<ULONG>(frame.columns), lower_bound}, {static_cast<ULONG>(frame.lines), lower_bound}});
    void* data = nullptr;
    // Accessing the data locks the array, hence the matching unaccess below. The copy counts pixel
    // bytes, not elements: a 24 x 16 frame writes 384 bytes, which fills a VT_UI1 array but only
    // the first half of a VT_I2 one.
    if (array.get() != nullptr && SUCCEEDED(SafeArrayAccessData(array.get(), &data))) {
        // The first dimension varies fastest: the data block is the frame row after row.
        std::memcpy(data, frame.pixels.data(), frame.pixels.size());
        SafeArrayUnaccessData(array.get());
    }
    return array;
}

// Works out the size from the descriptor: 24 x 16 elements of VT_I2 give 384 x 2 = 768 bytes.
// `array` must not be null. If access fails, the test fails and the bytes stay zero at full
// length.
std::vector<std::uint8_t> array_bytes(SAFEARRAY* array) {
    std::size_t count = 1;
    for (UINT d = 0; d < array->cDims; ++d) {
        count *= array->rgsabound[d].cElements;
    }
    std::vector<std::uint8_t> bytes(count * SafeArrayGetElemsize(array));
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    if (data != nullptr) {
        std::memcpy(bytes.data(), data, bytes.size());
        SafeArrayUnaccessData(array);
    }
    return bytes;
}

void expect_image_array(
    const char* file, int line, const VARIANT& value, VARTYPE element_type, LONG columns, LONG lines) {
    const ::testing::ScopedTrace trace(file, line, "result array");
    ASSERT_EQ(V_VT(&value), VT_ARRAY | element_type);
    SAFEARRAY* const array = V_ARRAY(&value);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(SafeArrayGetDim(array), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(array), element_size_of(element_type));
    // Element size alone can't tell VT_UI1 from VT_I1, so the stored type is compared too.
    VARTYPE stored = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &stored), S_OK);
    EXPECT_EQ(stored, element_type);
    const LONG counts[] = {columns, lines};
    for (UINT dimension = 1; dimension <= 2; ++dimension) {
        LONG lower = -1;
        LONG upper = -1;
        EXPECT_EQ(SafeArrayGetLBound(array, dimension, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array, dimension, &upper), S_OK);
        EXPECT_EQ(lower, 1) << "dimension " << dimension;
        EXPECT_EQ(upper, counts[dimension - 1]) << "dimension " << dimension;
    }
    // A remaining lock would keep VariantClear from destroying the array.
    EXPECT_EQ(array->cLocks, 0u) << "left locked";
}

std::vector<double> expect_double_array(const char* file, int line, const VARIANT& value, LONG count) {
    const ::testing::ScopedTrace trace(file, line, "statistics array");
    std::vector<double> values;
    EXPECT_EQ(V_VT(&value), VT_ARRAY | VT_R8);
    // V_ARRAY reads a union, so it is used only when the type says an array is there. ASSERT needs
    // a void function, so an empty vector goes back instead.
    SAFEARRAY* const array = V_VT(&value) == (VT_ARRAY | VT_R8) ? V_ARRAY(&value) : nullptr;
    if (array == nullptr) {
        ADD_FAILURE() << "no array";
        return values;
    }
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), sizeof(double));
    VARTYPE stored = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &stored), S_OK);
    EXPECT_EQ(stored, VT_R8);
    LONG lower = -1;
    LONG upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, count);
    // Reads nothing if the upper bound differs from `count`, so callers should check the size
    // before indexing the result.
    for (LONG i = 1; i <= count && upper == count; ++i) {
        double element = -12345.0;
        EXPECT_EQ(SafeArrayGetElement(array, &i, &element), S_OK);
        values.push_back(element);
    }
    return values;
}

void expect_same_image(const char* file,
                       int line,
                       const char* what,
                       const void* actual,
                       const void* expected,
                       LONG columns,
                       LONG lines,
                       std::size_t element_size) {
    const ::testing::ScopedTrace trace(file, line, what);
    ASSERT_NE(actual, nullptr);
    ASSERT_NE(expected, nullptr);
    const auto* a = static_cast<const std::uint8_t*>(actual);
    const auto* e = static_cast<const std::uint8_t*>(expected);
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines);
    for (std::size_t i = 0; i < count; ++i) {
        // Compares bit patterns, so 0.0f and -0.0f count as different. Index 53 in rows of 24 is
        // reported as (5,2), and the loop ends there, so a shifted image gives one failure rather
        // than hundreds.
        if (std::memcmp(a + i * element_size, e + i * element_size, element_size) != 0) {
            ADD_FAILURE() << what << ": difference at (" << i % static_cast<std::size_t>(columns) << ","
                          << i / static_cast<std::size_t>(columns) << ")";
            return;
        }
    }
}

// The size is written before create_dravix because a later write would make the object unready. A
// failed EXPECT doesn't stop the sequence, so the object comes back even if a step failed.
Ref<IDravix> created_object(const Configuration& setup) {
    Ref<IDravix> object = create_object();
    if (!object) {
        return object;
    }
    EXPECT_EQ(object->put_lines(setup.lines), S_OK);
    EXPECT_EQ(object->put_columns(setup.columns), S_OK);
    EXPECT_EQ(object->put_computation_mode(Bstr(setup.computation_mode).get()), S_OK);
    EXPECT_EQ(object->put_timederivative_mode(Bstr(setup.timederivative_mode).get()), S_OK);
    EXPECT_EQ(object->put_minvalidtimederiv(setup.minvalidtimederiv), S_OK);
    EXPECT_EQ(object->put_minvalidgrad(setup.minvalidgrad), S_OK);
    EXPECT_EQ(object->put_minvalidflowmag(setup.minvalidflowmag), S_OK);
    EXPECT_EQ(object->create_dravix(), S_OK);
    return object;
}

Ref<_IDravix> raw_of(IDravix* object) {
    Ref<_IDravix> raw;
    EXPECT_EQ(object->QueryInterface(IID__IDravix, raw.put_void()), S_OK);
    return raw;
}

Ref<IDravix> object_in(Unready state, const Configuration& setup) {
    Ref<IDravix> object = state == Unready::never_created ? create_object() : created_object(setup);
    if (object && state != Unready::never_created) {
        // A frame goes in first, so a later refusal is due to the state and not to a lack of
        // images.
        SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, 0));
        switch (state) {
        case Unready::destroyed:
            EXPECT_EQ(object->destroy_dravix(), S_OK);
            break;
        case Unready::lines_written:
            EXPECT_EQ(object->put_lines(setup.lines * 2), S_OK);
            break;
        case Unready::columns_written:
            EXPECT_EQ(object->put_columns(setup.columns), S_OK);
            break;
        case Unready::never_created:
            break;
        }
    }
    clear_error();
    return object;
}

void configure_like_component(FlowEngine& engine, const Configuration& setup) {
    // Starts from the engine's present settings, so values Configuration doesn't hold, such as
    // timesmoothdecay, stay as the caller set them.
    Settings settings = engine.settings();
    settings.minvalidtimederiv = setup.minvalidtimederiv;
    settings.minvalidgrad = setup.minvalidgrad;
    settings.minvalidflowmag = setup.minvalidflowmag;
    ASSERT_TRUE(engine.set_settings(settings));
    ASSERT_TRUE(configure_from_codes(engine,
                                     setup.columns,
                                     setup.lines,
                                     BORDER_REPLICATE,
                                     BORDER_SIDE_ALL,
                                     0,
                                     engine_value(timederivative_codes, setup.timederivative_mode),
                                     engine_value(computation_flags, setup.computation_mode)));
}

void submit(const char* file, int line, IDravix* object, const Frame& frame) {
    const ::testing::ScopedTrace trace(file, line, "process_data");
    // The array belongs to this function and is destroyed on return; the VARIANT passed below only
    // borrows it.
    const SafeArray array = frame_array(frame);
    const HRESULT hr = object->process_data(frame_variant(array));
    EXPECT_EQ(hr, S_OK) << hresult_text(hr);
}

void feed(FlowEngine& engine, const Frame& frame) {
    ASSERT_TRUE(engine.process_frame(describe_word_rows(frame.columns, frame.lines, frame.pixels.data())));
}

} // namespace dravix::test
