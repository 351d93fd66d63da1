/*
 * Checks what configuring an engine settles before a frame is processed: the closure of the
 * computation flags, how many images are allocated, which frame sizes are refused, and the two
 * integer weights of the recursive time filter. The table tests that need an engine build a new
 * one for each entry, so one entry's state can neither help nor hide the next. The weights are
 * read back after configure, because a changed decay setting reaches them at the next configure
 * and not when it is stored.
 */
#include "engine_peer.h"
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <limits>

namespace dravix {
namespace {

TEST(Configure, ClosesFlagsInPipelineOrder) {
    for (const testing::ModeSteps& c : testing::mode_steps) {
        const auto flag = static_cast<std::int32_t>(c.flag);
        EXPECT_EQ(close_computation_flags(flag), c.closed) << "flag " << flag;
    }
}

TEST(Configure, ImageCountDependsOnTimeDerivativeMethodOnly) {
    for (const ComputationModeInfo& info : computation_mode_table) {
        const ComputationMode flag = info.mode;
        FlowEngine recursive;
        ASSERT_TRUE(recursive.configure(8, 4, flag, TemporalFilter::recursive));
        EXPECT_EQ(recursive.allocated_image_count(), 24);
        FlowEngine batch;
        ASSERT_TRUE(batch.configure(8, 4, flag, TemporalFilter::batch));
        EXPECT_EQ(batch.allocated_image_count(), 28);
    }
}

TEST(Configure, RefusedSizesLeaveNoImage) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    // Besides zero and negative sides, the products probe the upper end: big x 4 overflows 32
    // bits, and 16384 x 16385 is 268451840, just 16384 pixels above 2^28.
    const std::int32_t sizes[][2] = {{0, 4}, {8, 0}, {-4, 4}, {big, big}, {big, 4}, {16384, 16385}};
    for (const auto& size : sizes) {
        FlowEngine engine;
        EXPECT_FALSE(engine.configure(size[0], size[1], ComputationMode::all, TemporalFilter::batch));
        EXPECT_FALSE(engine.configured());
        EXPECT_EQ(engine.allocated_image_count(), 0);
        EXPECT_EQ(engine.timederiv().data, nullptr);
    }
}

TEST(Configure, TimeFilterWeightsFromTimesmoothdecay) {
    struct Case {
        float decay;
        std::int32_t newweight;
        std::int32_t oldweight;
    };
    // The two weights are cut down to integers separately: a decay of 0.25 gives 16383.75 and
    // 49151.25 of 65535, stored as 16383 and 49151.
    const Case cases[] = {
        {0.5f, 32767, 32767}, // they sum to 65534, not 65535
        {0.25f, 16383, 49151},
        {1.0f, 65535, 0},
        {0.0f, 0, 65535},
        {2.0f, 65535, 0}, // out of range: clamped, never an undefined conversion
        {-1.0f, 0, 65535},
        {std::numeric_limits<float>::infinity(), 65535, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        FlowEngine engine;
        // Past the face's rules (which refuse most of these), through the core.
        set_setting(engine, &Settings::timesmoothdecay, c.decay);
        ASSERT_TRUE(core_of(engine).configure(8, 4, ComputationMode::all, TemporalFilter::recursive));
        EXPECT_EQ(engine.newweight(), c.newweight) << c.decay;
        EXPECT_EQ(engine.oldweight(), c.oldweight) << c.decay;
    }
}

TEST(Configure, TimesmoothdecayActsFromTheNextConfigure) {
    FlowEngine engine;
    ASSERT_TRUE(engine.configure(8, 4, ComputationMode::all, TemporalFilter::recursive));
    Settings settings;
    settings.timesmoothdecay = 0.25f;
    ASSERT_TRUE(engine.set_settings(settings));
    // The weights of the earlier configure still stand after the setting was accepted.
    EXPECT_EQ(engine.newweight(), 32767);
    EXPECT_EQ(engine.oldweight(), 32767);
    engine.release_buffers();
    ASSERT_TRUE(engine.configure(8, 4, ComputationMode::all, TemporalFilter::recursive, engine.settings()));
    EXPECT_EQ(engine.newweight(), 16383);
    EXPECT_EQ(engine.oldweight(), 49151);
}

} // namespace
} // namespace dravix
