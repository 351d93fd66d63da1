/*
 * Checks what configure settles before any frame is processed: the set of steps a flag implies,
 * the number of images allocated, the sizes refused, and the two weights of the recursive time
 * filter. The cases use fresh engines, except the last test, which configures one engine twice to
 * show when a changed decay takes effect.
 */
#include "engine_peer.h"

#include <gtest/gtest.h>

#include <limits>

namespace dravix {
namespace {

// Closing a flag adds the steps it depends on, which is not the same as setting every lower bit:
// 0x5F has bit 0x40 but lacks 0x20, the bit that 0x3F adds to 0x1F.
TEST(Configure, ClosesFlagsInPipelineOrder) {
    struct Case {
        std::int32_t flag;
        std::int32_t closed;
    };
    // Mirrors the mode table: each mode's bit and the step set it runs.
    const Case cases[] = {
        {MODE_SPACETIMEDERIVATIVES, 0x01},
        {MODE_CHANGEDETECTION, 0x03},
        {MODE_CROSSPRODUCTS, 0x07},
        {MODE_SQUAREDGRADIENT, 0x0F},
        {MODE_FLOWVALIDATION, 0x1F},
        {MODE_FLOWMAGNITUDE, 0x3F},
        {MODE_DRAVIX, 0x5F},
        {MODE_ALL, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(close_computation_flags(c.flag), c.closed) << "flag " << c.flag;
    }
}

TEST(Configure, ImageCountDependsOnTimeDerivativeMethodOnly) {
    // Shifting visits the eight single-bit flags from 1 to 0x80. The counts stay the same even for
    // flags that run few steps.
    for (std::int32_t flag = 1; flag <= 0x80; flag <<= 1) {
        FlowEngine recursive;
        ASSERT_TRUE(
            recursive.configure(8, 4, BORDER_REPLICATE, BORDER_SIDE_ALL, 0, TIMEDERIV_RECURSIVE, flag));
        EXPECT_EQ(recursive.allocated_image_count(), 24);
        FlowEngine batch;
        ASSERT_TRUE(batch.configure(8, 4, BORDER_REPLICATE, BORDER_SIDE_ALL, 0, TIMEDERIV_BATCH, flag));
        EXPECT_EQ(batch.allocated_image_count(), 28);
    }
}

TEST(Configure, RefusedSizesLeaveNoImage) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    // The last pair has 268451840 pixels, a count that still fits in 32 bits, so checking the
    // pixel count for overflow would not be enough to refuse it.
    const std::int32_t sizes[][2] = {{0, 4}, {8, 0}, {-4, 4}, {big, big}, {big, 4}, {16384, 16385}};
    for (const auto& size : sizes) {
        FlowEngine engine;
        EXPECT_FALSE(engine.configure(
            size[0], size[1], BORDER_REPLICATE, BORDER_SIDE_ALL, 0, TIMEDERIV_BATCH, MODE_ALL));
        EXPECT_FALSE(engine.configured());
        EXPECT_EQ(engine.allocated_image_count(), 0);
        EXPECT_EQ(engine.timederiv().data, nullptr);
    }
}

// Each weight is its share of 65535, truncated separately: 0.25 gives 16383.75 and 49151.25, hence
// 16383 and 49151. The old weight is therefore not 65535 less the new one, and NaN makes both 0.
TEST(Configure, TimeFilterWeightsFromTimesmoothdecay) {
    struct Case {
        float decay;
        std::int32_t newweight;
        std::int32_t oldweight;
    };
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
        engine.timesmoothdecay = c.decay;
        ASSERT_TRUE(
            engine.configure(8, 4, BORDER_REPLICATE, BORDER_SIDE_ALL, 0, TIMEDERIV_RECURSIVE, MODE_ALL));
        EXPECT_EQ(engine.newweight(), c.newweight) << c.decay;
        EXPECT_EQ(engine.oldweight(), c.oldweight) << c.decay;
    }
}

TEST(Configure, TimesmoothdecayActsFromTheNextConfigure) {
    FlowEngine engine;
    ASSERT_TRUE(engine.configure(8, 4, BORDER_REPLICATE, BORDER_SIDE_ALL, 0, TIMEDERIV_RECURSIVE, MODE_ALL));
    engine.timesmoothdecay = 0.25f;
    // Assigning the member changes neither weight; both still come from the decay in force at
    // configure.
    EXPECT_EQ(engine.newweight(), 32767);
    EXPECT_EQ(engine.oldweight(), 32767);
    engine.release_buffers();
    ASSERT_TRUE(engine.configure(8, 4, BORDER_REPLICATE, BORDER_SIDE_ALL, 0, TIMEDERIV_RECURSIVE, MODE_ALL));
    EXPECT_EQ(engine.newweight(), 16383);
    EXPECT_EQ(engine.oldweight(), 49151);
}

} // namespace
} // namespace dravix
