// Settings, mode lists, lifecycle and the refusals they record, through the vtable of IDravix.
#include "com_test_support.h"
#include "catalogue.h"
#include "process_memory.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dravix::test {
namespace {

using FloatGetter = HRESULT (STDMETHODCALLTYPE IDravix::*)(float*);
using FloatPutter = HRESULT (STDMETHODCALLTYPE IDravix::*)(float);
using LongGetter = HRESULT (STDMETHODCALLTYPE IDravix::*)(LONG*);
using LongPutter = HRESULT (STDMETHODCALLTYPE IDravix::*)(LONG);
using StringGetter = HRESULT (STDMETHODCALLTYPE IDravix::*)(BSTR*);
using StringPutter = HRESULT (STDMETHODCALLTYPE IDravix::*)(BSTR);

// NaN compares unequal to itself, so the before, after and stored comparisons of
// expect_put_outcome work for it just because the range table lists it as refused. A put that
// accepted NaN would fail the read-back comparison even if the value had been stored faithfully.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Takes a pointer to member so that a table row can pair a property with its getter. The result is
// checked with EXPECT_EQ because the ASSERT macros return without a value and do not compile in a
// function that returns one. After a failed getter the test therefore goes on with whatever the
// Bstr then holds.
std::wstring string_of(IDravix* object, StringGetter getter) {
    Bstr value;
    EXPECT_EQ((object->*getter)(value.put_poisoned()), S_OK);
    return value.str();
}

LONG long_of(IDravix* object, LongGetter getter) {
    // A sentinel outside the sizes the puts accept, so a getter that returns S_OK without writing
    // its result shows up as -12345 in the comparison that follows.
    LONG value = -12345;
    EXPECT_EQ((object->*getter)(&value), S_OK);
    return value;
}

float float_of(IDravix* object, FloatGetter getter) {
    // The same sentinel for floats. It is exactly representable and negative, and no accepted
    // tuning value is negative, so it cannot be taken for a stored setting.
    float value = -12345.0f;
    EXPECT_EQ((object->*getter)(&value), S_OK);
    return value;
}

// One put, judged by what the getter read before and after it. Accepted (`refusal` null): S_OK, the
// value read back is `stored` and nothing is recorded. Refused: `refused_hr`, the value is unchanged
// and `refusal` is recorded.
template <class T>
void expect_put_outcome(
    HRESULT hr, const T& before, const T& after, const T& stored, const char* refusal, HRESULT refused_hr) {
    // The refusal pointer picks the branch. An accepted put ignores `before` and `refused_hr`, and
    // a refused one ignores `stored`, so callers may pass any value of the right type there. The
    // caller must read `before` ahead of the put and `after` behind it, as this function makes no
    // calls on the object itself.
    if (refusal == nullptr) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(after, stored);
        EXPECT_NOTHING_RECORDED();
    } else {
        EXPECT_EQ(hr, refused_hr);
        EXPECT_EQ(after, before);
        // This check has to take the record away as well as compare it. Successful puts leave an
        // earlier refusal in place, yet in the size test the accepted put of 4 columns comes right
        // after the refused put of LONG_MIN lines and must find nothing recorded.
        EXPECT_RECORDED(refusal);
    }
}

// Adds nothing to the base fixture. It gives the tests below their suite name and is what
// Lifecycle derives from.
class Settings : public ObjectFixture {};

TEST_F(Settings, NewObjectHoldsTheDefaults) {
    EXPECT_EQ(long_of(object(), &IDravix::get_lines), 128);
    EXPECT_EQ(long_of(object(), &IDravix::get_columns), 128);
    EXPECT_EQ(string_of(object(), &IDravix::get_timederivative_mode), L"recursive");
    EXPECT_EQ(string_of(object(), &IDravix::get_computation_mode), L"all");
    // Exact single-precision values, 0.1 included.
    EXPECT_EQ(float_of(object(), &IDravix::get_minvalidtimederiv), 2.0f);
    EXPECT_EQ(float_of(object(), &IDravix::get_minvalidgrad), 10.0f);
    // The expected value needs its f suffix. EXPECT_EQ applies no tolerance, and 0.1f widened to
    // double is about 0.10000000149, which differs from the double 0.1.
    EXPECT_EQ(float_of(object(), &IDravix::get_minvalidflowmag), 0.1f);
    EXPECT_EQ(float_of(object(), &IDravix::get_timesmoothdecay), 0.5f);
    EXPECT_NOTHING_RECORDED();
}

TEST_F(Settings, FrameSizePutsAcceptPositiveSizesAndColumnsInWholeWords) {
    struct Property {
        const char* name;
        LongPutter put;
        LongGetter get;
        const char* refusal;
        std::vector<LONG> accepted;
        std::vector<LONG> refused;
    };
    // LONG_MAX - 3 is 2147483644, the largest multiple of 4 a LONG holds. Columns must also be
    // positive: 0, -4 and LONG_MIN are multiples of 4 too, but are refused with the same message
    // as 130, which leaves a remainder of 2. There is no upper limit at this point; sizes too
    // large for the engine are turned down by create_dravix.
    const Property properties[] = {
        {"lines",
         &IDravix::put_lines,
         &IDravix::get_lines,
         msg::lines_not_positive,
         {1, 7, LONG_MAX},
         {0, -1, LONG_MIN}},
        {"columns",
         &IDravix::put_columns,
         &IDravix::get_columns,
         msg::columns_not_multiple_of_4,
         {4, 132, LONG_MAX - 3},
         {130, 6, 0, -4, LONG_MIN}},
    };
    for (const Property& p : properties) {
        // Accepted values go first so that the refused ones meet a known, non-default setting. The
        // refused lines values, for example, must all leave LONG_MAX in place, and a put that
        // stored its argument before checking it would be noticed.
        for (const bool accepted : {true, false}) {
            for (const LONG value : accepted ? p.accepted : p.refused) {
                SCOPED_TRACE(::testing::Message() << p.name << " = " << value);
                const LONG before = long_of(object(), p.get);
                // The put is a statement of its own because C++ leaves the evaluation order of
                // function arguments open. Inside the call below, the getter for `after` could run
                // before the put.
                const HRESULT hr = (object()->*p.put)(value);
                expect_put_outcome(hr,
                                   before,
                                   long_of(object(), p.get),
                                   value,
                                   accepted ? nullptr : p.refusal,
                                   E_INVALIDARG);
            }
        }
    }
}

TEST_F(Settings, TuningPutsAcceptTheirRanges) {
    struct Property {
        const char* name;
        FloatGetter get;
        FloatPutter put;
        const char* refusal;
        bool upper_bound_1; // timesmoothdecay lies strictly between 0 and 1
    };
    const Property properties[] = {
        {"minvalidtimederiv",
         &IDravix::get_minvalidtimederiv,
         &IDravix::put_minvalidtimederiv,
         msg::threshold_not_positive,
         false},
        {"minvalidgrad",
         &IDravix::get_minvalidgrad,
         &IDravix::put_minvalidgrad,
         msg::threshold_not_positive,
         false},
        {"minvalidflowmag",
         &IDravix::get_minvalidflowmag,
         &IDravix::put_minvalidflowmag,
         msg::threshold_not_positive,
         false},
        {"timesmoothdecay",
         &IDravix::get_timesmoothdecay,
         &IDravix::put_timesmoothdecay,
         msg::decay_out_of_range,
         true},
    };
    // One list serves both kinds of property, with a verdict for each. Thresholds take anything
    // above zero, infinity included, while the decay must also stay below 1.
    struct Value {
        float value;
        bool threshold_accepts;
        bool decay_accepts;
    };
    // The edge rows catch particular mistakes. denorm_min is the smallest positive float and must
    // not be flushed to zero, neither in the check nor in storage. -0.0 compares equal to 0.0, so
    // a test for "less than zero" would miss it. Comparisons such as nan <= 0 are false, so a
    // check that only looks for values that are too small would let NaN in.
    const Value values[] = {
        {0.5f, true, true},
        {0.999f, true, true},
        {1e-30f, true, true},
        {std::numeric_limits<float>::denorm_min(), true, true},
        {1.0f, true, false},
        {1.5f, true, false},
        {1000.0f, true, false},
        {infinity, true, false},
        {0.0f, false, false},
        {-0.0f, false, false},
        {-1.0f, false, false},
        {-infinity, false, false},
        {nan, false, false},
    };
    for (const Property& p : properties) {
        for (const Value& v : values) {
            SCOPED_TRACE(::testing::Message() << p.name << " = " << v.value);
            const float before = float_of(object(), p.get);
            // 1.5, for instance, is stored by minvalidgrad but refused by timesmoothdecay, which
            // must then still hold denorm_min, the last value it accepted.
            const bool accepted = p.upper_bound_1 ? v.decay_accepts : v.threshold_accepts;
            const HRESULT hr = (object()->*p.put)(v.value);
            expect_put_outcome(
                hr, before, float_of(object(), p.get), v.value, accepted ? nullptr : p.refusal, E_INVALIDARG);
        }
    }
}

TEST_F(Settings, ModePutsTakeExactTableNamesOnly) {
    struct Value {
        std::wstring text; // may hold NULs
        // When set, nullptr is passed instead of the text. By COM convention a null BSTR stands
        // for an empty string, so both forms are tried, and both are refused as names that are not
        // in the table.
        bool null_bstr;
        const wchar_t* stored; // what the getter returns afterwards; null when refused
    };
    struct Property {
        const char* name;
        StringPutter put;
        StringGetter get;
        std::vector<Value> values;
    };
    // Each property has its own set of names: "recursive" is refused as a computation mode and
    // "all" as a time derivative mode. Case, surrounding blanks, a trailing newline and a
    // shortened name such as "al" all count as a mismatch. The junk row gives its length of 8 (3
    // letters, the NUL, 4 letters) because a wstring built from the pointer alone would end at the
    // NUL.
    const Property properties[] = {
        {"computation_mode",
         &IDravix::put_computation_mode,
         &IDravix::get_computation_mode,
         {
             {L"spacetimederivatives", false, L"spacetimederivatives"},
             {L"changedetection", false, L"changedetection"},
             {L"crossproducts", false, L"crossproducts"},
             {L"squaredgradient", false, L"squaredgradient"},
             {L"flowvalidation", false, L"flowvalidation"},
             {L"flowmagnitude", false, L"flowmagnitude"},
             {L"dravix", false, L"dravix"},
             {L"all", false, L"all"},
             // Compared up to the first NUL, so the junk after it is never seen.
             {std::wstring(L"all\0junk", 8), false, L"all"},
             {L"All", false, nullptr},
             {L"all ", false, nullptr},
             {L" all", false, nullptr},
             {L"al", false, nullptr},
             {L"", false, nullptr},
             {L"", true, nullptr},
             {L"recursive", false, nullptr},
         }},
        {"timederivative_mode",
         &IDravix::put_timederivative_mode,
         &IDravix::get_timederivative_mode,
         {
             {L"batch", false, L"batch"},
             {L"recursive", false, L"recursive"},
             {L"Batch", false, nullptr},
             {L"batch\n", false, nullptr},
             {L"", true, nullptr},
             {L"all", false, nullptr},
         }},
    };
    for (const Property& p : properties) {
        for (const Value& v : p.values) {
            // PrintToString writes control characters as escapes, so the "batch" row with a
            // newline and the "all" row with an embedded NUL can be told apart in a failure
            // message.
            SCOPED_TRACE(::testing::Message() << p.name << " = " << ::testing::PrintToString(v.text)
                                              << (v.null_bstr ? " (null BSTR)" : ""));
            const std::wstring before = string_of(object(), p.get);
            // The length is passed explicitly so that the characters after an embedded NUL are
            // handed over too. A copy that stopped at the NUL would turn the junk row into a
            // second plain "all".
            const Bstr value(v.text.data(), static_cast<UINT>(v.text.size()));
            const HRESULT hr = (object()->*p.put)(v.null_bstr ? nullptr : value.get());
            // A refused row has no stored text. The empty string takes its place because building
            // a std::wstring from a null pointer is undefined, and the refused branch does not
            // look at it. Unknown modes give E_FAIL, unlike the numeric puts, which give
            // E_INVALIDARG.
            expect_put_outcome(hr,
                               before,
                               string_of(object(), p.get),
                               std::wstring(v.stored != nullptr ? v.stored : L""),
                               v.stored != nullptr ? nullptr : msg::invalid_mode,
                               E_FAIL);
        }
    }
}

TEST_F(Settings, ListMethodsReturnEveryNameInTableOrder) {
    Bstr list;
    ASSERT_EQ(object()->list_timederivative_modes(list.put_poisoned()), S_OK);
    EXPECT_EQ(list.str(), L"recursive\nbatch\n");
    // A newline follows the last name as well: 9 + 1 for "recursive" and 5 + 1 for "batch" make
    // 16. SysStringLen does not count the terminating NUL.
    EXPECT_EQ(SysStringLen(list.get()), 16u);

    ASSERT_EQ(object()->list_computation_modes(list.put_poisoned()), S_OK);
    EXPECT_EQ(list.str(),
              L"spacetimederivatives\nchangedetection\ncrossproducts\nsquaredgradient\nflowvalidation\n"
              L"flowmagnitude\ndravix\nall\n");
    EXPECT_NOTHING_RECORDED();
}

TEST_F(Settings, NullOutPointersAreRefusedWithoutAMessage) {
    // An earlier refusal's error object must survive every one of these calls.
    ASSERT_EQ(object()->put_columns(6), E_INVALIDARG);
    EXPECT_EQ(object()->get_lines(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_columns(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_timederivative_mode(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_computation_mode(nullptr), E_POINTER);
    EXPECT_EQ(object()->list_timederivative_modes(nullptr), E_POINTER);
    EXPECT_EQ(object()->list_computation_modes(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_minvalidtimederiv(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_minvalidgrad(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_minvalidflowmag(nullptr), E_POINTER);
    EXPECT_EQ(object()->get_timesmoothdecay(nullptr), E_POINTER);
    // One check covers all ten calls above, because a thread holds a single current error object:
    // a message recorded by any of them would have replaced the one about columns.
    EXPECT_RECORDED(msg::columns_not_multiple_of_4);
}

// A client must therefore look at the HRESULT before the recorded message, since a message may
// belong to an earlier call. The calls cover a size put, a mode put, create and destroy; destroy
// comes after create because on an object that is not created it would record a message of its
// own.
TEST_F(Settings, SuccessfulCallsLeaveAnEarlierRefusalInPlace) {
    ASSERT_EQ(object()->put_lines(0), E_INVALIDARG);
    EXPECT_EQ(object()->put_lines(64), S_OK);
    EXPECT_EQ(object()->put_computation_mode(Bstr(L"dravix").get()), S_OK);
    EXPECT_EQ(object()->create_dravix(), S_OK);
    EXPECT_EQ(object()->destroy_dravix(), S_OK);
    EXPECT_RECORDED(msg::lines_not_positive);
}

// The three states by the two flags, and what each call does in them.
enum class State { not_created, created, created_changed };

class Lifecycle : public Settings {
  protected:
    void enter(State state) {
        // A new object for each entry brings back the default modes, "all" and "recursive", which
        // StatesTable compares against after a refusal. Settings changed by an earlier row, such
        // as "batch", do not carry over.
        object_ = create_object();
        ASSERT_TRUE(object_);
        // The sizes are set before create_dravix so that the engine is built for 8 x 8 rather than
        // the default 128 x 128.
        ASSERT_EQ(object()->put_lines(8), S_OK);
        ASSERT_EQ(object()->put_columns(8), S_OK);
        if (state != State::not_created) {
            ASSERT_EQ(object()->create_dravix(), S_OK);
        }
        if (state == State::created_changed) {
            // The value it already had: any write of the size counts.
            ASSERT_EQ(object()->put_lines(8), S_OK);
        }
        // Drops whatever was recorded before this point, so that a message found later comes from
        // the call under test.
        clear_error();
    }
};

TEST_F(Lifecycle, StatesTable) {
    enum class Call { put_current_mode, put_other_timederivative_mode, create, destroy };
    struct Row {
        State state;
        Call call;
        HRESULT hr;
        const char* message; // null: nothing recorded
    };
    // Three states by four calls. The rows for created and created_changed agree, so a size write
    // while created changes the outcome of none of these calls. While created, even writing the
    // mode already in force is refused. Destroying an object that is not created is the one row
    // that succeeds and still records a message.
    const Row rows[] = {
        {State::not_created, Call::put_current_mode, S_OK, nullptr},
        {State::not_created, Call::put_other_timederivative_mode, S_OK, nullptr},
        {State::not_created, Call::create, S_OK, nullptr},
        {State::not_created, Call::destroy, S_OK, msg::not_created},
        {State::created, Call::put_current_mode, E_FAIL, msg::mode_while_created},
        {State::created, Call::put_other_timederivative_mode, E_FAIL, msg::mode_while_created},
        {State::created, Call::create, E_FAIL, msg::already_initialized},
        {State::created, Call::destroy, S_OK, nullptr},
        {State::created_changed, Call::put_current_mode, E_FAIL, msg::mode_while_created},
        {State::created_changed, Call::put_other_timederivative_mode, E_FAIL, msg::mode_while_created},
        {State::created_changed, Call::create, E_FAIL, msg::already_initialized},
        {State::created_changed, Call::destroy, S_OK, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "state " << static_cast<int>(row.state) << ", call " << static_cast<int>(row.call));
        enter(row.state);
        // No row expects E_UNEXPECTED, so a Call value added to the table but not to the switch
        // fails instead of passing by accident.
        HRESULT hr = E_UNEXPECTED;
        switch (row.call) {
        case Call::put_current_mode:
            hr = object()->put_computation_mode(Bstr(L"all").get());
            break;
        case Call::put_other_timederivative_mode:
            hr = object()->put_timederivative_mode(Bstr(L"batch").get());
            break;
        case Call::create:
            hr = object()->create_dravix();
            break;
        case Call::destroy:
            hr = object()->destroy_dravix();
            break;
        }
        EXPECT_EQ(hr, row.hr);
        if (row.message != nullptr) {
            EXPECT_RECORDED(row.message);
        } else {
            EXPECT_NOTHING_RECORDED();
        }
        // Refusals change nothing: the modes are as they were.
        if (FAILED(hr)) {
            EXPECT_EQ(string_of(object(), &IDravix::get_computation_mode), L"all");
            EXPECT_EQ(string_of(object(), &IDravix::get_timederivative_mode), L"recursive");
        }
    }
}

TEST_F(Lifecycle, DestroyReturnsToNotCreatedKeepingTheSettings) {
    enter(State::created_changed);
    // Tuning values, unlike modes, can be written while created. 0.25 is exact in binary, so the
    // comparison after destroy involves no rounding.
    ASSERT_EQ(object()->put_minvalidgrad(0.25f), S_OK);
    ASSERT_EQ(object()->destroy_dravix(), S_OK);
    EXPECT_NOTHING_RECORDED();
    EXPECT_EQ(long_of(object(), &IDravix::get_lines), 8);
    EXPECT_EQ(float_of(object(), &IDravix::get_minvalidgrad), 0.25f);
    // Not created again: modes may change, and create builds a new engine.
    EXPECT_EQ(object()->put_computation_mode(Bstr(L"flowmagnitude").get()), S_OK);
    EXPECT_EQ(object()->put_timederivative_mode(Bstr(L"batch").get()), S_OK);
    EXPECT_EQ(object()->create_dravix(), S_OK);
    // The second create is what proves that the first one built something: the refusal occurs only
    // in the created states.
    EXPECT_EQ(object()->create_dravix(), E_FAIL);
    EXPECT_RECORDED(msg::already_initialized);
    // A second destroy in a row succeeds and says why nothing happened.
    EXPECT_EQ(object()->destroy_dravix(), S_OK);
    EXPECT_EQ(object()->destroy_dravix(), S_OK);
    EXPECT_RECORDED(msg::not_created);
}

// Sizes stay writable while created, and the getters report the new values at once, before any new
// engine is built. The destroy and create at the end show that 16 x 12 is also a size the engine
// can be built with.
TEST_F(Lifecycle, SizeWritesAreAcceptedWhileCreated) {
    enter(State::created);
    EXPECT_EQ(object()->put_lines(16), S_OK);
    EXPECT_EQ(object()->put_columns(12), S_OK);
    EXPECT_EQ(object()->put_timesmoothdecay(0.25f), S_OK);
    EXPECT_NOTHING_RECORDED();
    EXPECT_EQ(long_of(object(), &IDravix::get_lines), 16);
    EXPECT_EQ(long_of(object(), &IDravix::get_columns), 12);
    ASSERT_EQ(object()->destroy_dravix(), S_OK);
    EXPECT_EQ(object()->create_dravix(), S_OK);
}

TEST_F(Lifecycle, CreateFailsCleanlyWhenTheEngineCannotHoldTheSize) {
    struct Size {
        LONG lines;
        LONG columns;
    };
    // Products past every address space, and one that fits 32 bits only by wrapping.
    const Size sizes[] = {
        {LONG_MAX, LONG_MAX - 3},
        {65536, 65536},
        {1, LONG_MAX - 3},
        {LONG_MAX, 4},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.lines << " x " << size.columns);
        enter(State::not_created);
        ASSERT_EQ(object()->put_lines(size.lines), S_OK);
        ASSERT_EQ(object()->put_columns(size.columns), S_OK);
        EXPECT_EQ(object()->create_dravix(), E_OUTOFMEMORY);
        EXPECT_RECORDED(msg::engine_allocation_failed);
        // Still not created: modes may change, destroy has nothing to do, a sane size builds.
        EXPECT_EQ(object()->put_computation_mode(Bstr(L"dravix").get()), S_OK);
        EXPECT_EQ(object()->destroy_dravix(), S_OK);
        EXPECT_RECORDED(msg::not_created);
        // The same object is used again on purpose, with 4 x 4 written over the oversized values.
        // Create succeeds only if the failed attempt did not leave the object marked as created.
        ASSERT_EQ(object()->put_lines(4), S_OK);
        ASSERT_EQ(object()->put_columns(4), S_OK);
        EXPECT_EQ(object()->create_dravix(), S_OK);
    }
}

TEST_F(Lifecycle, FinalReleaseWhileCreatedFreesTheEngine) {
    // 1024 x 1024 needs tens of megabytes of images: they show in the process's committed memory
    // while the engine exists and must be gone after the last Release, without destroy_dravix.
    const std::size_t start = committed_private_bytes();
    // A local reference instead of the fixture's object, so that resetting it gives up the last
    // one.
    Ref<IDravix> created = create_object();
    ASSERT_TRUE(created);
    ASSERT_EQ(created->put_lines(1024), S_OK);
    ASSERT_EQ(created->put_columns(1024), S_OK);
    ASSERT_EQ(created->create_dravix(), S_OK);
    const std::size_t with_engine = committed_private_bytes();
    // For 1048576 pixels this demands more than 32 bytes per pixel, well above the ordinary
    // variation of a process's memory.
    EXPECT_GT(with_engine, start + 32 * 1024 * 1024);
    created.reset();
    // Allows 8 MB for memory the process keeps for other reasons. With the bound above, passing
    // both checks means that more than 24 MB was given back between the two readings.
    EXPECT_LT(committed_private_bytes(), start + 8 * 1024 * 1024);
}

} // namespace
} // namespace dravix::test
