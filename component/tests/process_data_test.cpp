// Frame submission through both doors: what process_data accepts and refuses and in which order,
// the forms a VARIANT may take, the lock it takes, and the state checks of _process_data.
#include "frame_fixture.h"
#include "catalogue.h"

#include <climits>
#include <functional>

namespace dravix::test {
namespace {

// A descriptor of two byte dimensions that holds no data, of any size the caller states.
class DatalessArray {
  public:
    DatalessArray(ULONG columns, ULONG lines) {
        EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_UI1, 2, &array_), S_OK);
        if (array_ != nullptr) {
            // rgsabound is stored last dimension first, so dimension 1, the columns, goes at index
            // 1. Each entry is an element count and then a lower bound. No memory is allocated for
            // the counts, so they can be as large as 2^32 - 1.
            array_->rgsabound[1] = {columns, 0}; // dimension 1
            array_->rgsabound[0] = {lines, 0};   // dimension 2
        }
    }
    DatalessArray(const DatalessArray&) = delete;
    DatalessArray& operator=(const DatalessArray&) = delete;
    ~DatalessArray() { SafeArrayDestroyDescriptor(array_); }
    SAFEARRAY* get() const { return array_; }
    // The VARIANT borrows array_: it must not outlive this object, nor go to VariantClear, which
    // would destroy the array under its owner.
    VARIANT variant() const {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_ARRAY | VT_UI1;
        V_ARRAY(&v) = array_;
        return v;
    }

  private:
    SAFEARRAY* array_ = nullptr;
};

// Only the address is stored, so `target` must live until the call that takes the result has
// returned. Null is allowed and gives a reference that leads nowhere.
VARIANT reference_to(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = target;
    return v;
}

// The result points at the caller's SAFEARRAY* variable, not at the array, so that variable must
// stay in scope for the call. The element type goes into the tag alone and is not compared with
// the array.
VARIANT array_reference(VARTYPE element_type, SAFEARRAY** reference) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | element_type);
    V_ARRAYREF(&v) = reference;
    return v;
}

// Each test starts with a created object that has already taken one frame. Whether a later frame
// got through is judged by comparing the object's smoothed image with the one a separate engine
// makes.
class ProcessData : public ComTest {
  protected:
    void SetUp() override {
        object_ = created_object(setup_);
        ASSERT_TRUE(object_);
        raw_ = raw_of(object_.get());
        ASSERT_TRUE(raw_);
        // A first frame, so that a frame that got through shows in the images.
        SUBMIT(object(), moving_frame(setup_.columns, setup_.lines, 0));
        ComTest::SetUp();
    }

    IDravix* object() { return object_.get(); }

    // Copies the image out as bytes, so that the result can still be compared after a later frame
    // has been processed.
    std::vector<std::uint8_t> spacesmooth() {
        short* image = nullptr;
        EXPECT_EQ(raw_->_get_spacesmooth(&image), S_OK);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image);
        return {bytes, bytes + static_cast<std::size_t>(setup_.columns * setup_.lines) * sizeof(short)};
    }
    // What the engine's smoothing makes of `frame`, which depends on that frame alone.
    std::vector<std::uint8_t> smoothed(const Frame& frame) {
        // An engine of its own keeps the expected image independent of what the tested object has
        // processed. The image is copied because the engine ends with this function.
        FlowEngine engine;
        configure_like_component(engine, setup_);
        feed(engine, frame);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(engine.spacesmooth().data);
        return {bytes, bytes + static_cast<std::size_t>(setup_.columns * setup_.lines) * sizeof(short)};
    }

    // Must stay above frame_, whose initializer reads its columns and lines: members are
    // initialized in the order of their declaration.
    const Configuration setup_{};
    // Different from the first frame everywhere the smoothing can tell.
    const Frame frame_ = moving_frame(setup_.columns, setup_.lines, 7, 1.0, 1.0);
    Ref<IDravix> object_;
    Ref<_IDravix> raw_;
};

using Call = std::function<HRESULT(IDravix*, const Frame&)>;

// One row of the argument table. Besides the expected text, `message` selects the image check:
// with a message the images must be unchanged, with null they must equal the smoothed new frame.
struct Case {
    const char* what;
    Call call;
    HRESULT hr;
    const char* message; // null when the frame is taken
};

// A VARIANT of `type` alone, its value zero.
Call scalar(VARTYPE type) {
    return [=](IDravix* o, const Frame&) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        return o->process_data(v);
    };
}

// The frame as an array of `element_type`, in a VARIANT that claims elements of `claimed`.
Call typed_frame(VARTYPE element_type, VARTYPE claimed) {
    // `element_type` is built into the array, while `claimed` goes only into the VARIANT's tag.
    // typed_frame(VT_I2, VT_UI1) thus offers two-byte elements labelled as bytes, which must be
    // refused by the array's own type.
    return [=](IDravix* o, const Frame& f) {
        const SafeArray array = frame_array(f, element_type);
        return o->process_data(array.by_value(static_cast<VARTYPE>(VT_ARRAY | claimed)));
    };
}

// The frame with every lower bound at `lower_bound`.
Call frame_at(LONG lower_bound) {
    // The temporary array lives until the return expression is complete, so it outlasts the call.
    // A lower bound of LONG_MAX with 24 columns puts the upper bound at LONG_MAX + 23, so a size
    // check cannot rely on upper bounds that fit a LONG.
    return [=](IDravix* o, const Frame& f) {
        return o->process_data(frame_variant(frame_array(f, VT_UI1, lower_bound)));
    };
}

// A zero-filled array of `element_type` with `dimensions`, dimension 1 first.
Call shaped(VARTYPE element_type, std::vector<SAFEARRAYBOUND> dimensions) {
    // The lambda keeps its own copy of `dimensions`. Given lines before columns, it makes an array
    // with the right element count but the wrong shape, which a check of the product alone would
    // accept.
    return [=](IDravix* o, const Frame&) {
        const SafeArray array = make_array(element_type, dimensions);
        return o->process_data(array.by_value(static_cast<VARTYPE>(VT_ARRAY | element_type)));
    };
}

// A byte descriptor of the given dimensions that holds no data.
Call dataless(ULONG columns, ULONG lines) {
    return [=](IDravix* o, const Frame&) {
        // Destroyed only after process_data has returned. For the largest claim, 2^32 - 1 by 2^32
        // - 1, the product is 1 modulo 2^32 and exceeds even a signed 64-bit integer.
        const DatalessArray array(columns, lines);
        return o->process_data(array.variant());
    };
}

// Each row starts from the same image, so rows do not depend on their order. Rows with two faults
// fix the order of the checks: VT_I2 elements in three dimensions report the type, and 2 by 2 by 2
// bytes report the dimension count, not the size.
TEST_F(ProcessData, ArgumentTable) {
    const LONG columns = setup_.columns;
    const LONG lines = setup_.lines;
    const ULONG ucolumns = static_cast<ULONG>(columns);
    const ULONG ulines = static_cast<ULONG>(lines);
    const Case cases[] = {
        // No array.
        {"VT_EMPTY", scalar(VT_EMPTY), E_INVALIDARG, msg::invalid_input},
        {"VT_NULL", scalar(VT_NULL), E_INVALIDARG, msg::invalid_input},
        {"a single byte", scalar(VT_UI1), E_INVALIDARG, msg::invalid_input},
        {"a byte by reference",
         [](IDravix* o, const Frame&) {
             BYTE byte = 7;
             VARIANT v;
             VariantInit(&v);
             V_VT(&v) = VT_BYREF | VT_UI1;
             V_UI1REF(&v) = &byte;
             return o->process_data(v);
         },
         E_INVALIDARG,
         msg::invalid_input},
        {"VT_ARRAY | VT_UI1 with a null array",
         [](IDravix* o, const Frame&) { return o->process_data(SafeArray().by_value(VT_ARRAY | VT_UI1)); },
         E_INVALIDARG,
         msg::invalid_input},
        {"a null reference to a VARIANT",
         [](IDravix* o, const Frame&) { return o->process_data(reference_to(nullptr)); },
         E_INVALIDARG,
         msg::invalid_input},
        {"a reference to VT_EMPTY",
         [](IDravix* o, const Frame&) {
             VARIANT empty;
             VariantInit(&empty);
             return o->process_data(reference_to(&empty));
         },
         E_INVALIDARG,
         msg::invalid_input},
        {"a reference to a reference to a frame: one level only",
         [](IDravix* o, const Frame& f) {
             // Each link in the chain is only an address, so the array and both VARIANTs are
             // locals that last through the call. Following one reference arrives at `inner`,
             // which is again a reference and not an array.
             const SafeArray array = frame_array(f);
             VARIANT frame = frame_variant(array);
             VARIANT inner = reference_to(&frame);
             return o->process_data(reference_to(&inner));
         },
         E_INVALIDARG,
         msg::invalid_input},
        {"a null array reference",
         [](IDravix* o, const Frame&) { return o->process_data(array_reference(VT_UI1, nullptr)); },
         E_INVALIDARG,
         msg::invalid_input},
        {"a reference to a null array",
         [](IDravix* o, const Frame&) {
             // Unlike the row above, the reference itself is valid and the pointer behind it is
             // null, so both levels need a check before the array is used.
             SAFEARRAY* none = nullptr;
             return o->process_data(array_reference(VT_UI1, &none));
         },
         E_INVALIDARG,
         msg::invalid_input},
        // Not bytes.
        {"VT_I2 elements", typed_frame(VT_I2, VT_I2), E_INVALIDARG, msg::invalid_data_type},
        {"VT_R4 elements", typed_frame(VT_R4, VT_R4), E_INVALIDARG, msg::invalid_data_type},
        {"VARIANT elements, as a script array",
         shaped(VT_VARIANT, {{ucolumns, 0}, {ulines, 0}}),
         E_INVALIDARG,
         msg::invalid_data_type},
        {"a VT_I2 array in a VARIANT that claims bytes",
         typed_frame(VT_I2, VT_UI1),
         E_INVALIDARG,
         msg::invalid_data_type},
        {"a reference to a VT_I2 array",
         [](IDravix* o, const Frame& f) {
             const SafeArray array = frame_array(f, VT_I2);
             SAFEARRAY* held = array.get();
             return o->process_data(array_reference(VT_I2, &held));
         },
         E_INVALIDARG,
         msg::invalid_data_type},
        {"VT_I2 elements in three dimensions: the type is checked first",
         shaped(VT_I2, {{ucolumns, 0}, {ulines, 0}, {2, 0}}),
         E_INVALIDARG,
         msg::invalid_data_type},
        // Not two dimensions.
        {"three dimensions",
         shaped(VT_UI1, {{ucolumns, 0}, {ulines, 0}, {1, 0}}),
         E_INVALIDARG,
         msg::invalid_dimension},
        {"one dimension of every pixel",
         shaped(VT_UI1, {{ucolumns * ulines, 0}}),
         E_INVALIDARG,
         msg::invalid_dimension},
        {"three dimensions of another size: the dimension count is checked first",
         shaped(VT_UI1, {{2, 0}, {2, 0}, {2, 0}}),
         E_INVALIDARG,
         msg::invalid_dimension},
        // Not columns by lines.
        {"dimensions swapped",
         shaped(VT_UI1, {{ulines, 0}, {ucolumns, 0}}),
         E_INVALIDARG,
         msg::incompatible_size},
        {"four columns more",
         shaped(VT_UI1, {{ucolumns + 4, 0}, {ulines, 0}}),
         E_INVALIDARG,
         msg::incompatible_size},
        {"one line less",
         shaped(VT_UI1, {{ucolumns, 0}, {ulines - 1, 0}}),
         E_INVALIDARG,
         msg::incompatible_size},
        {"a descriptor claiming 2^32 - 1 by 2^32 - 1 elements",
         dataless(ULONG_MAX, ULONG_MAX),
         E_INVALIDARG,
         msg::incompatible_size},
        // 24 x 2^29 is 3 x 2^32.
        {"a descriptor whose element count wraps to the frame's in 32 bits",
         dataless(ucolumns, ulines + (1u << 29)),
         E_INVALIDARG,
         msg::incompatible_size},
        // The lock, and the raw door's own check.
        {"a descriptor of the right size without data",
         dataless(ucolumns, ulines),
         E_POINTER,
         msg::internal_pointer_error},
        // Taken.
        {"lower bounds 0", frame_at(0), S_OK, nullptr},
        {"lower bounds 1", frame_at(1), S_OK, nullptr},
        {"lower bounds -7", frame_at(-7), S_OK, nullptr},
        {"lower bounds at LONG_MAX, whose upper bounds overflow", frame_at(LONG_MAX), S_OK, nullptr},
        {"lower bounds at LONG_MIN", frame_at(LONG_MIN), S_OK, nullptr},
        {"VT_I1 elements", typed_frame(VT_I1, VT_I1), S_OK, nullptr},
        {"a reference to a VARIANT holding the frame, as VBScript passes it",
         [](IDravix* o, const Frame& f) {
             const SafeArray array = frame_array(f);
             VARIANT frame = frame_variant(array);
             return o->process_data(reference_to(&frame));
         },
         S_OK,
         nullptr},
        {"a reference to the array",
         [](IDravix* o, const Frame& f) {
             const SafeArray array = frame_array(f);
             SAFEARRAY* held = array.get();
             return o->process_data(array_reference(VT_UI1, &held));
         },
         S_OK,
         nullptr},
        {"a reference to a VARIANT holding a reference to the array",
         [](IDravix* o, const Frame& f) {
             const SafeArray array = frame_array(f);
             SAFEARRAY* held = array.get();
             // One VARIANT reference followed by an array reference is taken, though two VARIANT
             // references are refused. The tag says VT_I1 here, where the row before says VT_UI1
             // for an array built the same way.
             VARIANT inner = array_reference(VT_I1, &held);
             return o->process_data(reference_to(&inner));
         },
         S_OK,
         nullptr},
        {"an array its owner holds locked",
         [](IDravix* o, const Frame& f) {
             const SafeArray array = frame_array(f);
             // The owner's lock brings cLocks to 1. process_data may undo only the lock it adds,
             // so the count must be 1 again afterwards, not 0.
             EXPECT_EQ(SafeArrayLock(array.get()), S_OK);
             const HRESULT hr = o->process_data(frame_variant(array));
             EXPECT_EQ(array.get()->cLocks, 1u);
             // Unlocked before the array goes out of scope, because the runtime refuses to destroy
             // a locked array.
             EXPECT_EQ(SafeArrayUnlock(array.get()), S_OK);
             return hr;
         },
         S_OK,
         nullptr},
    };
    const std::vector<std::uint8_t> taken = smoothed(frame_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the first frame's images, so that a frame taken shows.
        SUBMIT(object(), moving_frame(columns, lines, 0));
        const std::vector<std::uint8_t> before = spacesmooth();
        // If the two images were equal, a frame wrongly taken and a frame silently dropped would
        // both pass the image checks below.
        ASSERT_NE(before, taken);
        clear_error();
        EXPECT_EQ(c.call(object(), frame_), c.hr);
        if (c.message != nullptr) {
            EXPECT_RECORDED(c.message);
            EXPECT_EQ(spacesmooth(), before) << "a refused frame changed the images";
        } else {
            EXPECT_NOTHING_RECORDED();
            EXPECT_EQ(spacesmooth(), taken) << "the frame's pixels did not reach the engine";
        }
    }
}

TEST_F(ProcessData, LockAndUnlockTheArrayAndKeepNoReference) {
    const SafeArray array = frame_array(frame_);
    const ULONG refs = ref_count(object());
    EXPECT_EQ(object()->process_data(frame_variant(array)), S_OK);
    EXPECT_EQ(array.get()->cLocks, 0u);
    EXPECT_EQ(ref_count(object()), refs);
    // Refused after the lock: the raw door found no data, and the lock went all the same.
    const DatalessArray dataless(static_cast<ULONG>(setup_.columns), static_cast<ULONG>(setup_.lines));
    EXPECT_EQ(object()->process_data(dataless.variant()), E_POINTER);
    EXPECT_EQ(dataless.get()->cLocks, 0u);
}

TEST_F(ProcessData, AnArrayThatCannotBeLockedIsRefusedAndNothingIsProcessed) {
    const SafeArray array = frame_array(frame_);
    // An array locked as often as the runtime allows: one more lock fails.
    array.get()->cLocks = 0xffff;
    void* data = nullptr;
    // Confirms the precondition with the runtime itself. If this lock succeeded, the call below
    // would be an ordinary submission and show nothing about refusal, so the test stops here.
    ASSERT_TRUE(FAILED(SafeArrayAccessData(array.get(), &data)))
        << "the runtime takes more locks than expected";
    const std::vector<std::uint8_t> before = spacesmooth();
    EXPECT_EQ(object()->process_data(frame_variant(array)), E_INVALIDARG);
    EXPECT_RECORDED(msg::array_not_lockable);
    EXPECT_EQ(spacesmooth(), before);
    // A failed lock must not be paired with an unlock: 0xfffe here would mean that process_data
    // released a lock it never got.
    EXPECT_EQ(array.get()->cLocks, 0xffffu);
    // Written back directly, as no real locks stand behind the count. Left at 0xffff, it would
    // keep the runtime from destroying the array.
    array.get()->cLocks = 0;
}

TEST_F(ProcessData, AResultArrayIsTakenAsAFrameWhenItsTypeAndSizeFit) {
    // validdatamask: bytes, columns by lines, lower bounds 1.
    Variant mask;
    ASSERT_EQ(object()->get_validdatamask(mask.get()), S_OK);
    EXPECT_EQ(object()->process_data(*mask), S_OK);
    EXPECT_NOTHING_RECORDED();
    // timederiv holds VT_I2 elements.
    Variant timederiv;
    ASSERT_EQ(object()->get_timederiv(timederiv.get()), S_OK);
    EXPECT_EQ(object()->process_data(*timederiv), E_INVALIDARG);
    EXPECT_RECORDED(msg::invalid_data_type);
}

TEST_F(ProcessData, LateBoundCallsTakeReferencesAsScriptingHostsPassThem) {
    const SafeArray array = frame_array(frame_);
    VARIANT frame = frame_variant(array);
    const std::vector<std::uint8_t> taken = smoothed(frame_);
    VARIANT argument = reference_to(&frame);
    // One positional argument and no named ones. `params` holds the address of `argument`, so
    // assigning to that variable later changes what the next Invoke passes.
    DISPPARAMS params{&argument, nullptr, 1, 0};
    EXCEPINFO exception{};
    UINT argument_error = 0;
    EXPECT_EQ(
        object()->Invoke(9, IID_NULL, 0x0409, DISPATCH_METHOD, &params, nullptr, &exception, &argument_error),
        S_OK);
    EXPECT_EQ(spacesmooth(), taken);
    EXPECT_EQ(array.get()->cLocks, 0u);

    const SafeArray shorts = frame_array(frame_, VT_I2);
    VARIANT wrong = shorts.by_value(VT_ARRAY | VT_I2);
    argument = reference_to(&wrong);
    // A failing method reaches a late-bound caller as DISP_E_EXCEPTION, with its own HRESULT and
    // message carried in the EXCEPINFO.
    EXPECT_EQ(
        object()->Invoke(9, IID_NULL, 0x0409, DISPATCH_METHOD, &params, nullptr, &exception, &argument_error),
        DISP_E_EXCEPTION);
    const Exception thrown = take_exception(exception);
    EXPECT_EQ(thrown.scode, E_INVALIDARG);
    EXPECT_EQ(thrown.description, widen(msg::invalid_data_type));
}

// On a ready object four of these five arguments give E_INVALIDARG, as the argument table shows.
// E_FAIL with the state's message for all five therefore shows that the state is decided first.
TEST(FrameStates, TheStateIsCheckedBeforeTheArgument) {
    const Configuration setup;
    const Frame frame = moving_frame(setup.columns, setup.lines, 0);
    const ULONG columns = static_cast<ULONG>(setup.columns);
    const ULONG lines = static_cast<ULONG>(setup.lines);
    for (const UnreadyState& row : unready_states) {
        SCOPED_TRACE(row.name);
        Ref<IDravix> object = object_in(row.state, setup);
        ASSERT_TRUE(object);
        // A good frame, and malformed arguments of every kind: the state wins.
        const SafeArray good = frame_array(frame);
        const SafeArray shorts = frame_array(frame, VT_I2);
        const SafeArray cube = make_array(VT_UI1, {{2, 0}, {2, 0}, {2, 0}});
        const SafeArray swapped = make_array(VT_UI1, {{lines, 0}, {columns, 0}});
        VARIANT empty;
        VariantInit(&empty);
        // The list copies the VARIANTs but not the arrays they point to, so the SafeArray objects
        // above must outlive the loop.
        for (const VARIANT& argument : {frame_variant(good),
                                        empty,
                                        shorts.by_value(VT_ARRAY | VT_I2),
                                        frame_variant(cube),
                                        frame_variant(swapped)}) {
            EXPECT_EQ(object->process_data(argument), E_FAIL);
            EXPECT_RECORDED(row.message);
        }
    }
}

// The order differs from process_data, where the state wins over any argument: here a null pointer
// is reported even when the object is in no state to take frames.
TEST(FrameStates, TheRawDoorChecksThePointerThenTheState) {
    const Configuration setup;
    Frame frame = moving_frame(setup.columns, setup.lines, 0);
    for (const UnreadyState& row : unready_states) {
        SCOPED_TRACE(row.name);
        Ref<IDravix> object = object_in(row.state, setup);
        ASSERT_TRUE(object);
        Ref<_IDravix> raw = raw_of(object.get());
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->_process_data(nullptr), E_POINTER);
        EXPECT_RECORDED(msg::internal_pointer_error);
        EXPECT_EQ(raw->_process_data(frame.pixels.data()), E_FAIL);
        EXPECT_RECORDED(row.message);
    }
    // Created: a null pointer is refused and a frame taken.
    Ref<IDravix> object = created_object(setup);
    Ref<_IDravix> raw = raw_of(object.get());
    clear_error();
    EXPECT_EQ(raw->_process_data(nullptr), E_POINTER);
    EXPECT_RECORDED(msg::internal_pointer_error);
    EXPECT_EQ(raw->_process_data(frame.pixels.data()), S_OK);
    EXPECT_NOTHING_RECORDED();
    // After a size write frames are refused until the engine is made again; then both doors take them.
    ASSERT_EQ(object->put_lines(setup.lines), S_OK);
    EXPECT_EQ(raw->_process_data(frame.pixels.data()), E_FAIL);
    EXPECT_RECORDED(msg::critical_changed);
    ASSERT_EQ(object->destroy_dravix(), S_OK);
    ASSERT_EQ(object->create_dravix(), S_OK);
    EXPECT_EQ(raw->_process_data(frame.pixels.data()), S_OK);
    SUBMIT(object.get(), frame);
    EXPECT_NOTHING_RECORDED();
}

} // namespace
} // namespace dravix::test
