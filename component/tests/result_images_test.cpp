// The sixteen result images through both doors: the arrays' type, shape and content, the lent
// pointers, and the refusals while the engine is missing or its size no longer matches.
#include "frame_fixture.h"
#include "catalogue.h"
#include "result_images.h"

namespace dravix::test {
namespace {

// Checks the result images of a component object against a separate FlowEngine that is configured
// alike and fed the same frames. The rows of result_images drive the loops, so the tests reach the
// accessors through member and function pointers and a new row is covered without touching them.
// The comparisons hold only while object and engine have seen the same frames in the same order,
// hence the pairs of SUBMIT and feed. The refusal tests need no engine: they look at the return
// code, at what is left in the out-parameter and at the recorded message.
constexpr const wchar_t* computation_modes[] = {
    L"spacetimederivatives",
    L"changedetection",
    L"crossproducts",
    L"squaredgradient",
    L"flowvalidation",
    L"flowmagnitude",
    L"dravix",
    L"all",
};

// The pointer is borrowed from the object, so callers neither free it nor use it after the object
// is gone. The check is not fatal: after a failure the caller still gets whatever the raw method
// left.
void* lent_image(_IDravix* raw, const ResultImage& row) {
    void* image = nullptr;
    EXPECT_EQ(row.raw(raw, &image), S_OK) << row.name;
    return image;
}

class ResultImages : public ComTest {};

TEST_F(ResultImages, ArraysCopyWhatTheEngineComputesInEveryMode) {
    // Six frames: the batch method's derivatives start at frame 5.
    for (const wchar_t* timederivative_mode : {L"recursive", L"batch"}) {
        // Each of the 2 x 8 combinations starts with a new object and a new engine, so no frame
        // history passes from one to the next. All rows are read in every mode, including modes
        // named after a single result; the engine's image says what to expect there.
        for (const wchar_t* computation_mode : computation_modes) {
            SCOPED_TRACE(::testing::Message()
                         << ::testing::PrintToString(std::wstring(computation_mode)) << ", "
                         << ::testing::PrintToString(std::wstring(timederivative_mode)));
            Configuration setup;
            setup.computation_mode = computation_mode;
            setup.timederivative_mode = timederivative_mode;
            Ref<IDravix> object = created_object(setup);
            ASSERT_TRUE(object);
            Ref<_IDravix> raw = raw_of(object.get());
            FlowEngine engine;
            configure_like_component(engine, setup);
            for (int t = 0; t < 6; ++t) {
                const Frame frame = moving_frame(setup.columns, setup.lines, t);
                SUBMIT(object.get(), frame);
                feed(engine, frame);
            }
            for (const ResultImage& row : result_images) {
                SCOPED_TRACE(row.name);
                // The caller hands back an earlier result: the property releases it.
                CountedUnknown earlier;
                // Declared after `earlier` and so destroyed before it: the VARIANT cannot outlive
                // the object it may still refer to.
                Variant value;
                hold_counted(value.get(), earlier);
                // The built-in ->* needs a plain pointer, hence get().
                ASSERT_EQ((object.get()->*row.property)(value.get()), S_OK);
                // The VARIANT held one reference. A count still at 1 would mean the property
                // overwrote the old content without releasing it.
                EXPECT_EQ(earlier.refs, 0);
                EXPECT_IMAGE_ARRAY(*value, row.element_type, setup.columns, setup.lines);
                // With another type, array_bytes would read something that is not the expected
                // array, so the row is left after its failure is reported.
                if (value.type() != (VT_ARRAY | row.element_type)) {
                    continue;
                }
                const std::vector<std::uint8_t> copy = array_bytes(value.array());
                // Fatal because the comparisons below read columns * lines * element_size bytes
                // from the copy; an 8 x 4 float image, for example, needs 32 * 4 = 128.
                ASSERT_EQ(copy.size(),
                          static_cast<std::size_t>(setup.columns * setup.lines) * row.element_size);
                EXPECT_SAME_IMAGE("array and lent image",
                                  copy.data(),
                                  lent_image(raw.get(), row),
                                  setup.columns,
                                  setup.lines,
                                  row.element_size);
                EXPECT_SAME_IMAGE("array and the engine's image",
                                  copy.data(),
                                  row.engine_image(engine),
                                  setup.columns,
                                  setup.lines,
                                  row.element_size);
            }
            EXPECT_NOTHING_RECORDED();
        }
    }
}

TEST_F(ResultImages, LentAddressesStayWhileTheContentFollowsEachFrame) {
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    FlowEngine engine;
    configure_like_component(engine, setup);
    const Frame first = moving_frame(setup.columns, setup.lines, 0);
    SUBMIT(object.get(), first);
    feed(engine, first);

    std::vector<void*> addresses;
    for (const ResultImage& row : result_images) {
        addresses.push_back(lent_image(raw.get(), row));
        EXPECT_NE(addresses.back(), nullptr) << row.name;
    }
    Variant before;
    ASSERT_EQ(object->get_horzflow(before.get()), S_OK);
    // The bytes are taken out now, so that a later change inside the array itself would show
    // against them.
    const std::vector<std::uint8_t> horzflow_before = array_bytes(before.array());

    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE(::testing::Message() << "frame " << t);
        const Frame frame = moving_frame(setup.columns, setup.lines, t);
        SUBMIT(object.get(), frame);
        feed(engine, frame);
        // Indexed because addresses[i] belongs to result_images[i]; both keep the table's order.
        for (std::size_t i = 0; i < std::size(result_images); ++i) {
            const ResultImage& row = result_images[i];
            void* const lent = lent_image(raw.get(), row);
            EXPECT_EQ(lent, addresses[i]) << row.name;
            EXPECT_SAME_IMAGE(
                row.name, lent, row.engine_image(engine), setup.columns, setup.lines, row.element_size);
        }
    }
    // The values behind the pointer changed; the array taken earlier kept its copy.
    const auto* horzflow = static_cast<const std::uint8_t*>(lent_image(raw.get(), result_image("horzflow")));
    // Guards the next check: had the flow stayed the same over the frames, an unchanged array
    // would not prove that it is a copy.
    EXPECT_NE(std::vector<std::uint8_t>(horzflow, horzflow + horzflow_before.size()), horzflow_before);
    EXPECT_EQ(array_bytes(before.array()), horzflow_before);
    EXPECT_NOTHING_RECORDED();
}

TEST_F(ResultImages, RefusedWithoutImagesThatMatchTheSettings) {
    const Configuration setup;
    for (const UnreadyState& state : unready_states) {
        SCOPED_TRACE(state.name);
        Ref<IDravix> object = object_in(state.state, setup);
        ASSERT_TRUE(object);
        Ref<_IDravix> raw = raw_of(object.get());
        for (const ResultImage& row : result_images) {
            SCOPED_TRACE(row.name);
            // The property leaves the caller's VARIANT as it was, and the state beats a null pointer.
            CountedUnknown held;
            Variant value;
            hold_counted(value.get(), held);
            EXPECT_EQ((object.get()->*row.property)(value.get()), E_FAIL);
            EXPECT_RECORDED(state.message);
            // Type, pointer and count together rule out that the refused call cleared the VARIANT,
            // replaced its content or took another reference.
            EXPECT_EQ(value.type(), VT_UNKNOWN);
            EXPECT_EQ(V_UNKNOWN(value.get()), &held);
            EXPECT_EQ(held.refs, 1);
            EXPECT_EQ((object.get()->*row.property)(nullptr), E_FAIL);
            EXPECT_RECORDED(state.message);
            // The raw method lends nothing; a null out-pointer is refused before the state, silently.
            void* image = poisoned<void>();
            EXPECT_EQ(row.raw(raw.get(), &image), E_FAIL);
            // row.raw hands the method a poisoned pointer, so null here means the method itself
            // wrote it.
            EXPECT_EQ(image, nullptr);
            EXPECT_RECORDED(state.message);
            EXPECT_EQ(row.raw_null(raw.get()), E_POINTER);
            // Holds only because the check before raw_null already took the state's message;
            // raw_null leaves the error object as it finds it.
            EXPECT_NOTHING_RECORDED();
        }
    }
}

TEST_F(ResultImages, NullAndMalformedOutParametersOfACreatedObject) {
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    clear_error();
    for (const ResultImage& row : result_images) {
        SCOPED_TRACE(row.name);
        // With the engine ready the null pointer is what gets refused: E_POINTER here, where the
        // unready states answer E_FAIL.
        EXPECT_EQ((object.get()->*row.property)(nullptr), E_POINTER);
        EXPECT_RECORDED(msg::internal_pointer_error);
        // The raw method says nothing: the error object of the refusal before it stays.
        ASSERT_EQ(object->put_columns(6), E_INVALIDARG);
        // The refused width (6 leaves 2 when divided by 4) plants a known message. Being refused,
        // it also leaves the size matching the images, so the next row still meets a ready object.
        EXPECT_EQ(row.raw_null(raw.get()), E_POINTER);
        EXPECT_RECORDED(msg::columns_not_multiple_of_4);
    }
}

TEST_F(ResultImages, AnOutVariantThatCannotBeClearedIsRefusedWithAMessage) {
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    // Garbage as an uninitialised stack VARIANT holds it, another type no VARIANT has, and an array
    // its owner keeps locked: VariantClear refuses each, and the call answers as the runtime does.
    // The runtime leaves a garbage VARIANT as it was; Wine's empties one whose array is locked but
    // does not destroy the array.
    const SafeArray locked = make_array(VT_UI1, {{4, 0}});
    ASSERT_EQ(SafeArrayLock(locked.get()), S_OK);
    struct Uncleared {
        const char* what;
        VARTYPE type;
        SAFEARRAY* array;
    };
    const Uncleared values[] = {
        {"vt 0xCCCC", 0xCCCC, nullptr},
        {"vt 0x7FFF", 0x7FFF, nullptr},
        {"a locked array", VT_ARRAY | VT_UI1, locked.get()},
    };
    // Builds a bare VARIANT, with no owner that would try to clear it at scope end. The array in
    // it still belongs to `locked`.
    const auto uncleared = [](const Uncleared& value) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = value.type;
        V_ARRAY(&v) = value.array;
        return v;
    };
    const auto statistic = [](IDravix* o, VARIANT* v) { return o->get_flow_mean(v); };
    for (const Uncleared& value : values) {
        SCOPED_TRACE(value.what);
        VARIANT copy = uncleared(value);
        // The platform's own answer on a throwaway copy sets the expected code and remaining type,
        // so no platform's behaviour is written into the test.
        const HRESULT runtime = VariantClear(&copy);
        ASSERT_TRUE(FAILED(runtime));
        const VARTYPE left = V_VT(&copy);
        for (const ResultImage& row : result_images) {
            SCOPED_TRACE(row.name);
            // Made anew for each call, since a refused clear may still change the type.
            VARIANT bad = uncleared(value);
            EXPECT_EQ((object.get()->*row.property)(&bad), runtime);
            EXPECT_RECORDED(msg::output_not_clearable);
            EXPECT_EQ(V_VT(&bad), left);
        }
        VARIANT bad = uncleared(value);
        EXPECT_EQ(statistic(object.get(), &bad), runtime);
        EXPECT_RECORDED(msg::output_not_clearable);
        EXPECT_EQ(V_VT(&bad), left);
    }
    EXPECT_EQ(locked.get()->cLocks, 1u);
    // Unlocked before `locked` goes out of scope, because a locked SAFEARRAY cannot be destroyed.
    ASSERT_EQ(SafeArrayUnlock(locked.get()), S_OK);
}

TEST_F(ResultImages, ARecreatedEngineServesItsNewImages) {
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, 0));
    // A new size: the old images may not be read, and the new engine's images have the new size.
    ASSERT_EQ(object->put_lines(setup.lines + 4), S_OK);
    ASSERT_EQ(object->put_columns(setup.columns + 8), S_OK);
    // The new size reaches the images only through destroy and create. The comparison engine never
    // sees the frame submitted before this, so the new engine must start without it.
    ASSERT_EQ(object->destroy_dravix(), S_OK);
    ASSERT_EQ(object->create_dravix(), S_OK);
    Configuration larger = setup;
    larger.lines += 4;
    larger.columns += 8;
    FlowEngine engine;
    configure_like_component(engine, larger);
    const Frame frame = moving_frame(larger.columns, larger.lines, 3);
    SUBMIT(object.get(), frame);
    feed(engine, frame);
    for (const ResultImage& row : result_images) {
        SCOPED_TRACE(row.name);
        Variant value;
        ASSERT_EQ((object.get()->*row.property)(value.get()), S_OK);
        EXPECT_IMAGE_ARRAY(*value, row.element_type, larger.columns, larger.lines);
        EXPECT_SAME_IMAGE("lent image and the engine's",
                          lent_image(raw.get(), row),
                          row.engine_image(engine),
                          larger.columns,
                          larger.lines,
                          row.element_size);
    }
}

} // namespace
} // namespace dravix::test
