// Frame sequences through the component, read back through the result properties: what the motion
// images hold for still, brightening and moving frames.
#include "frame_fixture.h"

#include <cstring>

namespace dravix::test {
namespace {

// The elements of a result property as `T`, after checking the array's type and shape.
template <typename T>
std::vector<T> elements_of(IDravix* object,
                           HRESULT (STDMETHODCALLTYPE IDravix::*property)(VARIANT*),
                           VARTYPE element_type,
                           const Configuration& setup) {
    Variant value;
    EXPECT_EQ((object->*property)(value.get()), S_OK);
    EXPECT_IMAGE_ARRAY(*value, element_type, setup.columns, setup.lines);
    // Starts as zeros at full size. After a failed read a comparison with 0 would still hold, but
    // the checks above have already failed the test.
    std::vector<T> elements(static_cast<std::size_t>(setup.columns * setup.lines));
    // A failed EXPECT_IMAGE_ARRAY doesn't stop this function, so the type is tested again before
    // the union is read as an array. The min keeps memcpy within both blocks if the shape is
    // wrong.
    if (value.type() == (VT_ARRAY | element_type)) {
        const std::vector<std::uint8_t> bytes = array_bytes(value.array());
        EXPECT_EQ(bytes.size(), elements.size() * sizeof(T));
        std::memcpy(elements.data(), bytes.data(), std::min(bytes.size(), elements.size() * sizeof(T)));
    }
    return elements;
}

// T is deduced from both arguments, so calls with a plain 0 name it explicitly. An empty vector
// counts as equal.
template <typename T>
bool all_equal(const std::vector<T>& values, T expected) {
    for (const T value : values) {
        if (value != expected) {
            return false;
        }
    }
    return true;
}

class FrameSequence : public ComTest {};

TEST_F(FrameSequence, UniformFramesHaveNoDerivatives) {
    for (const wchar_t* timederivative_mode : {L"recursive", L"batch"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(timederivative_mode)));
        Configuration setup;
        setup.timederivative_mode = timederivative_mode;
        Ref<IDravix> object = created_object(setup);
        ASSERT_TRUE(object);
        // Eight frames run past the five that the batch derivative needs, so its filling and its
        // full window are both checked.
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(::testing::Message() << "frame " << n);
            SUBMIT(object.get(), uniform_frame(setup.columns, setup.lines, 100));
            // The replicate border keeps the spatial derivatives at 0 up to the edges.
            EXPECT_TRUE(
                all_equal<short>(elements_of<short>(object.get(), &IDravix::get_horzderiv, VT_I2, setup), 0));
            EXPECT_TRUE(
                all_equal<short>(elements_of<short>(object.get(), &IDravix::get_vertderiv, VT_I2, setup), 0));
            // The recursive filter's first weighted sum loses a grey level (its weights sum to
            // 65534), so its time derivative settles from the second frame.
            if (n > 1 || std::wstring(timederivative_mode) == L"batch") {
                EXPECT_TRUE(all_equal<short>(
                    elements_of<short>(object.get(), &IDravix::get_timederiv, VT_I2, setup), 0));
            }
            // Nothing moves, so nothing is valid and there is no flow.
            EXPECT_TRUE(all_equal<unsigned char>(
                elements_of<unsigned char>(object.get(), &IDravix::get_validdatamask, VT_UI1, setup), 0));
            EXPECT_TRUE(
                all_equal(elements_of<float>(object.get(), &IDravix::get_flowmagnitude, VT_R4, setup), 0.0f));
        }
    }
}

// Three engines serve as references: as_created has the default decay, recreated has the written
// one, and unchanged shows at the end that the two decays give different images. The object is
// compared with the first before it is destroyed and with the second after it is created again.
TEST_F(FrameSequence, TimeSmoothDecayWrittenWhileCreatedWaitsForTheNextEngine) {
    // The recursive filter's weights come from timesmoothdecay; an engine of our own for each value.
    const Configuration setup;
    const float written = 0.25f;
    FlowEngine as_created;
    configure_like_component(as_created, setup);
    FlowEngine recreated;
    Settings decay = recreated.settings();
    decay.timesmoothdecay = written;
    // The decay goes in before configure_like_component, which takes over the engine's settings
    // and changes only the thresholds, so it is kept.
    ASSERT_TRUE(recreated.set_settings(decay));
    configure_like_component(recreated, setup);
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);

    // Reads the object's image at the moment of the call, so the object and `engine` must have
    // received the same frames by then.
    const auto expect_timesmooth_of = [&](const FlowEngine& engine, const char* what) {
        const std::vector<short> timesmooth =
            elements_of<short>(object.get(), &IDravix::get_timesmooth, VT_I2, setup);
        EXPECT_SAME_IMAGE(
            what, timesmooth.data(), engine.timesmooth().data, setup.columns, setup.lines, sizeof(short));
    };
    SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, 0));
    feed(as_created, moving_frame(setup.columns, setup.lines, 0));
    // Written after frame 0, while the engine runs. Unlike a size write, it must leave the object
    // ready, because the frames that follow have to return S_OK.
    ASSERT_EQ(object->put_timesmoothdecay(written), S_OK);
    for (int t = 1; t < 4; ++t) {
        const Frame frame = moving_frame(setup.columns, setup.lines, t);
        SUBMIT(object.get(), frame);
        feed(as_created, frame);
    }
    // If the write reached the running engine, frames 1 to 3 would be smoothed with 0.25 and
    // differ from as_created.
    expect_timesmooth_of(as_created, "the running engine keeps its decay");

    // Size, modes and thresholds aren't written again, so the object has to keep them. The new
    // engine has no past frames, so the sequence restarts at 0 for it and for recreated, which has
    // not been fed until now.
    ASSERT_EQ(object->destroy_dravix(), S_OK);
    ASSERT_EQ(object->create_dravix(), S_OK);
    for (int t = 0; t < 4; ++t) {
        const Frame frame = moving_frame(setup.columns, setup.lines, t);
        SUBMIT(object.get(), frame);
        feed(recreated, frame);
    }
    expect_timesmooth_of(recreated, "the next engine takes the new decay");
    // The two decays give different images, so each comparison above could tell them apart.
    FlowEngine unchanged;
    // Gets the same four frames as recreated, so the decay is the only difference between them.
    configure_like_component(unchanged, setup);
    for (int t = 0; t < 4; ++t) {
        feed(unchanged, moving_frame(setup.columns, setup.lines, t));
    }
    EXPECT_NE(std::memcmp(unchanged.timesmooth().data,
                          recreated.timesmooth().data,
                          static_cast<std::size_t>(setup.columns * setup.lines) * sizeof(short)),
              0);
    EXPECT_NOTHING_RECORDED();
}

TEST_F(FrameSequence, BatchTimeDerivativeHasTheKernelGainFromFrameFive) {
    // Frames brightening by 10 grey levels each: 1.32 x 10, truncated, once the window is full.
    Configuration setup;
    setup.timederivative_mode = L"batch";
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(::testing::Message() << "frame " << n);
        // The grey level runs from 30 to 100, so no byte wraps. Frames 1 to 4 must give exactly 0
        // although they already brighten; frame 5 completes the window with 30, 40, 50, 60 and 70,
        // and the equal steps keep the result at 13 up to frame 8.
        SUBMIT(object.get(), uniform_frame(setup.columns, setup.lines, 30 + 10 * (n - 1)));
        const short expected = n < 5 ? short{0} : short{13};
        EXPECT_TRUE(
            all_equal(elements_of<short>(object.get(), &IDravix::get_timederiv, VT_I2, setup), expected));
    }
}

TEST_F(FrameSequence, MovingFramesGiveBinaryMasksAndNoFlowWhereInvalid) {
    for (const wchar_t* timederivative_mode : {L"recursive", L"batch"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(timederivative_mode)));
        Configuration setup;
        setup.timederivative_mode = timederivative_mode;
        Ref<IDravix> object = created_object(setup);
        ASSERT_TRUE(object);
        // Six frames fill the batch window too; only the images of the last one are read.
        for (int t = 0; t < 6; ++t) {
            SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, t));
        }
        // No frame is submitted between the four reads, so index i means the same pixel of the
        // same frame in each.
        const std::vector<unsigned char> mask =
            elements_of<unsigned char>(object.get(), &IDravix::get_validdatamask, VT_UI1, setup);
        const std::vector<float> horzflow =
            elements_of<float>(object.get(), &IDravix::get_horzflow, VT_R4, setup);
        const std::vector<float> vertflow =
            elements_of<float>(object.get(), &IDravix::get_vertflow, VT_R4, setup);
        const std::vector<float> magnitude =
            elements_of<float>(object.get(), &IDravix::get_flowmagnitude, VT_R4, setup);
        std::size_t valid = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "pixel (" << i % static_cast<std::size_t>(setup.columns)
                                              << "," << i / static_cast<std::size_t>(setup.columns) << ")");
            ASSERT_TRUE(mask[i] == 0 || mask[i] == 255) << int{mask[i]};
            if (mask[i] == 0) {
                EXPECT_EQ(horzflow[i], 0.0f);
                EXPECT_EQ(vertflow[i], 0.0f);
                EXPECT_EQ(magnitude[i], 0.0f);
            } else {
                ++valid;
                // Tests only that the flow isn't zero, not that it reaches the threshold of 0.05.
                EXPECT_GT(magnitude[i], 0.0f);
            }
        }
        // Both kinds of pixel occur, so the checks above saw each.
        EXPECT_GT(valid, 0u);
        EXPECT_LT(valid, mask.size());
    }
}

} // namespace
} // namespace dravix::test
