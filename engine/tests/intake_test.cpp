// The intake step through the engine: widening, smoothing, the recursive and batch time filters and
// the three derivatives, on frames whose results can be worked out by hand.
#include "engine_testing.h"
#include "imaging/imaging.h"
#include "intake.h"
#include "kernels.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace dravix {
namespace {

using testing::EngineTest;
using testing::Frame;
using testing::image_is_uniform;
using testing::images_equal;
using testing::make_frame;
using testing::Pixels;
using testing::scrambled_frame;
using testing::snapshot;
using testing::uniform_frame;

using P16 = Pixels<std::int16_t>;

// An image whose every row (or every column) is the given line of values.
P16 rows_of(const std::vector<std::int16_t>& row, std::int32_t lines) {
    P16 p(static_cast<std::int32_t>(row.size()), lines);
    for (std::int32_t y = 0; y < lines; ++y) {
        for (std::int32_t x = 0; x < p.width; ++x) {
            p.at(x, y) = row[static_cast<std::size_t>(x)];
        }
    }
    return p;
}
P16 columns_of(const std::vector<std::int16_t>& column, std::int32_t columns) {
    P16 p(columns, static_cast<std::int32_t>(column.size()));
    for (std::int32_t y = 0; y < p.height; ++y) {
        for (std::int32_t x = 0; x < columns; ++x) {
            p.at(x, y) = column[static_cast<std::size_t>(y)];
        }
    }
    return p;
}

P16 derivative_of(ImageView<const std::int16_t> image, const imaging::Kernel5& kernel) {
    P16 out(image.width, image.height);
    imaging::convolve(image, out.view(), kernel);
    return out;
}

// Dark left half, 200 on the right: smoothing gives 0, .., 0, 24, 71, 128, 175, 200, .. along each row.
Frame step_frame() {
    return make_frame(16, 8, [](std::int32_t x, std::int32_t) { return x < 8 ? 0 : 200; });
}
const std::vector<std::int16_t> step_smoothed = {
    0, 0, 0, 0, 0, 0, 24, 71, 128, 175, 200, 200, 200, 200, 200, 200};

using Intake = EngineTest;
using Recursive = EngineTest;
using Batch = EngineTest;

TEST_P(Intake, WidensThenSmoothsRowsAndColumns) {
    configure(TemporalFilter::recursive, ComputationMode::spacetimederivatives);
    const Frame frame = step_frame();
    feed(frame);
    EXPECT_TRUE(images_equal(core_of(engine).view<ImageId::gray16s>(),
                             rows_of({0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200, 200, 200, 200, 200, 200}, 8)));
    EXPECT_TRUE(images_equal(engine.spacesmooth(), rows_of(step_smoothed, 8)));
    EXPECT_EQ(engine.framecount(), 1);
}

TEST_P(Intake, RampDerivativesHaveTheKernelGainAndPointUphill) {
    // A ramp of slope s has derivative 338 s >> 8 in the interior, positive toward larger index: 1 for
    // slope 1, 13 for slope 10. Near the edges the replicate border flattens the smoothed ramp first.
    struct Case {
        std::int32_t slope;
        std::vector<std::int16_t> smoothed;
        std::vector<std::int16_t> derivative;
    };
    const Case cases[] = {
        {1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13, 14},
         {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {10,
         {4, 11, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 138, 145},
         {4, 11, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 11, 10, 4}},
    };
    for (const Case& c : cases) {
        // Batch warm-up takes the spatial derivatives of the current smoothed frame.
        configure(TemporalFilter::batch, ComputationMode::spacetimederivatives, 16, 8);
        feed(make_frame(16, 8, [&](std::int32_t x, std::int32_t) { return c.slope * x; }));
        EXPECT_TRUE(images_equal(engine.spacesmooth(), rows_of(c.smoothed, 8))) << "slope " << c.slope;
        EXPECT_TRUE(images_equal(engine.horzderiv(), rows_of(c.derivative, 8))) << "slope " << c.slope;
        EXPECT_TRUE(image_is_uniform(engine.vertderiv(), 0)) << "slope " << c.slope;

        // The same ramp running down the rows.
        configure(TemporalFilter::batch, ComputationMode::spacetimederivatives, 8, 16);
        feed(make_frame(8, 16, [&](std::int32_t, std::int32_t y) { return c.slope * y; }));
        EXPECT_TRUE(images_equal(engine.vertderiv(), columns_of(c.derivative, 8))) << "slope " << c.slope;
        EXPECT_TRUE(image_is_uniform(engine.horzderiv(), 0)) << "slope " << c.slope;

        // Falling ramps give the opposite sign.
        configure(TemporalFilter::batch, ComputationMode::spacetimederivatives, 16, 8);
        feed(make_frame(16, 8, [&](std::int32_t x, std::int32_t) { return c.slope * (15 - x); }));
        EXPECT_LT(engine.horzderiv().at(7, 4), 0) << "slope " << c.slope;
    }
}

TEST_P(Intake, UniformFrameHasNoSpatialDerivativeAnywhere) {
    for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
        configure(code, ComputationMode::spacetimederivatives);
        for (int n = 1; n <= 7; ++n) {
            feed(uniform_frame(16, 8, 40 + 25 * n));
            EXPECT_TRUE(image_is_uniform(engine.horzderiv(), 0)) << "code " << code << " frame " << n;
            EXPECT_TRUE(image_is_uniform(engine.vertderiv(), 0)) << "code " << code << " frame " << n;
        }
    }
}

TEST_P(Recursive, FirstFrameSeedsTheFilter) {
    configure(TemporalFilter::recursive, ComputationMode::spacetimederivatives);
    feed(step_frame());
    // timesmooth = (X 32767 + X 32767) / 65535 truncates to X - 1 wherever X >= 1, so the seeded
    // time derivative timesmooth - spacesmooth is -1 there and 0 in the dark part.
    const P16 timesmooth = rows_of({0, 0, 0, 0, 0, 0, 23, 70, 127, 174, 199, 199, 199, 199, 199, 199}, 8);
    EXPECT_TRUE(images_equal(engine.timesmooth(), timesmooth));
    EXPECT_TRUE(images_equal(engine.timederiv(),
                             rows_of({0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 8)));
    EXPECT_TRUE(images_equal(core_of(engine).view<ImageId::prevtimesmooth>(), timesmooth));
    // The spatial derivatives are those of timesmooth (12 and 47 where spacesmooth would give 13 and 48).
    EXPECT_TRUE(images_equal(engine.horzderiv(),
                             rows_of({0, 0, 0, 0, -3, 12, 47, 72, 72, 49, 14, -3, 0, 0, 0, 0}, 8)));
    EXPECT_TRUE(image_is_uniform(engine.vertderiv(), 0));
}

TEST_P(Recursive, RepeatedFrameSettles) {
    configure(TemporalFilter::recursive, ComputationMode::spacetimederivatives);
    const Frame frame = scrambled_frame(16, 8, 0, 255, 5);
    feed(frame);
    const P16 first = snapshot(engine.timesmooth());
    for (int n = 2; n <= 12; ++n) {
        feed(frame);
        EXPECT_TRUE(image_is_uniform(engine.timederiv(), 0)) << "frame " << n;
        EXPECT_TRUE(images_equal(engine.timesmooth(), first)) << "frame " << n;
    }
    const ImageView<const std::int16_t> smoothed = engine.spacesmooth();
    for (std::size_t i = 0; i < first.values.size(); ++i) {
        const int below = smoothed.data[i] - first.values[i];
        ASSERT_TRUE(below == 0 || below == 1)
            << "pixel " << i << ": " << smoothed.data[i] << " " << first.values[i];
    }
}

TEST_P(Recursive, TimesmoothdecayIsTheWeightOfTheNewestFrame) {
    // Uniform 100, then uniform 200. The second timesmooth is (200 newweight + S1 oldweight) / 65535.
    struct Case {
        float decay;
        std::int16_t first;
        std::int16_t second;
        std::int16_t timederiv;
    };
    const Case cases[] = {
        {0.5f, 99, 149, 50},   // 32767, 32767: 299 x 32767 / 65535 = 149.5
        {0.25f, 99, 124, 25},  // 16383, 49151
        {1.0f, 100, 200, 100}, // 65535, 0: follows the frame exactly
        {0.0f, 100, 100, 0},   // 0, 65535: keeps the first frame
    };
    for (const Case& c : cases) {
        // 0 and 1 are outside the face's rules: through the core.
        set_setting(engine, &Settings::timesmoothdecay, c.decay);
        ASSERT_TRUE(core_of(engine).configure(
            16, 8, ComputationMode::spacetimederivatives, TemporalFilter::recursive));
        core_of(engine).set_pipeline(GetParam());
        feed(uniform_frame(16, 8, 100));
        EXPECT_TRUE(image_is_uniform(engine.timesmooth(), c.first)) << "decay " << c.decay;
        feed(uniform_frame(16, 8, 200));
        EXPECT_TRUE(image_is_uniform(engine.timesmooth(), c.second)) << "decay " << c.decay;
        EXPECT_TRUE(image_is_uniform(engine.timederiv(), c.timederiv)) << "decay " << c.decay;
    }
}

TEST_P(Batch, WarmUpGivesZeroTimederivWhateverTheFrames) {
    configure(TemporalFilter::batch, ComputationMode::spacetimederivatives);
    for (int n = 1; n <= 4; ++n) {
        feed(scrambled_frame(16, 8, 0, 255, static_cast<std::uint32_t>(n)));
        EXPECT_TRUE(image_is_uniform(engine.timederiv(), 0)) << "frame " << n;
        // The spatial derivatives describe the current frame.
        EXPECT_TRUE(images_equal(engine.horzderiv(), derivative_of(engine.spacesmooth(), horzderivkernel)))
            << "frame " << n;
        EXPECT_TRUE(images_equal(engine.vertderiv(), derivative_of(engine.spacesmooth(), vertderivkernel)))
            << "frame " << n;
    }
    EXPECT_TRUE(image_is_uniform(engine.timesmooth(), 0)); // never written in batch mode
}

TEST_P(Batch, SteadyBrightnessChangeGivesTheKernelGainFromFrameFive) {
    // Uniform frames changing by `step` per frame. Frame 5 meets frame 1 after four passes of the
    // warm-up (each loses one grey level), hence -14 rather than -13 when darkening.
    struct Case {
        std::int32_t first;
        std::int32_t step;
        std::int16_t expected[4]; // frames 5 to 8
    };
    const Case cases[] = {
        {30, 10, {13, 13, 13, 13}},
        {190, -10, {-14, -13, -13, -13}},
        {30, 0, {0, 0, 0, 0}}, // still: frame 1's lost grey levels vanish in the truncation
    };
    for (const Case& c : cases) {
        configure(TemporalFilter::batch, ComputationMode::spacetimederivatives);
        for (int n = 1; n <= 8; ++n) {
            feed(uniform_frame(16, 8, c.first + c.step * (n - 1)));
            const std::int16_t expected = n < 5 ? std::int16_t{0} : c.expected[n - 5];
            EXPECT_TRUE(image_is_uniform(engine.timederiv(), expected))
                << "step " << c.step << " frame " << n;
        }
    }

    // On a textured frame brightening by 10 per frame the derivative is 13.2 less the truncations of
    // two weighted sums (12.75 at frame 5), so 12 to 14 at every pixel.
    configure(TemporalFilter::batch, ComputationMode::spacetimederivatives);
    const Frame base = scrambled_frame(16, 8, 0, 150, 9);
    for (int n = 1; n <= 8; ++n) {
        Frame frame = base;
        for (std::uint8_t& p : frame.pixels) {
            p = static_cast<std::uint8_t>(p + 10 * n);
        }
        feed(frame);
        if (n >= 5) {
            const ImageView<const std::int16_t> td = engine.timederiv();
            for (std::size_t i = 0; i < td.pixel_count(); ++i) {
                ASSERT_TRUE(td.data[i] >= 12 && td.data[i] <= 14)
                    << "frame " << n << " pixel " << i << ": " << td.data[i];
            }
        }
    }
}

TEST_P(Batch, WindowFromFrameFiveDescribesFrameNMinusTwo) {
    // Every frame different; the engine's results are checked against the smoothed frames it took.
    configure(TemporalFilter::batch, ComputationMode::spacetimederivatives);
    std::vector<P16> smoothed(1); // smoothed[n] is frame n
    for (std::int32_t n = 1; n <= 12; ++n) {
        feed(scrambled_frame(16, 8, 0, 255, static_cast<std::uint32_t>(100 + n)));
        smoothed.push_back(snapshot(engine.spacesmooth()));
        if (n != 1) { // frame 1's slot 0 is at once replaced by the warm-up pass
            EXPECT_TRUE(
                images_equal(core_of(engine).framering((n - 1) % 5), smoothed[static_cast<std::size_t>(n)]))
                << "frame " << n;
        }
        if (n < 5) {
            continue;
        }
        const P16& centre = smoothed[static_cast<std::size_t>(n - 2)];
        EXPECT_TRUE(images_equal(engine.horzderiv(), derivative_of(centre.view(), horzderivkernel)))
            << "frame " << n;
        EXPECT_TRUE(images_equal(engine.vertderiv(), derivative_of(centre.view(), vertderivkernel)))
            << "frame " << n;
        if (n == 5) {
            continue; // frame 1's slot went through the warm-up passes
        }
        // 0.1133 F(n-4) + 0.8867 F(n-1) - (0.1133 F(n) + 0.8867 F(n-3)), the second sum left in the slot
        // of F(n-4), which frame n + 1 takes.
        const auto frame = [&](std::int32_t k) { return smoothed[static_cast<std::size_t>(k)].view(); };
        P16 older(16, 8);
        P16 newer(16, 8);
        P16 expected(16, 8);
        imaging::blend(frame(n - 4), 7425, frame(n - 1), 58109, older.view());
        imaging::blend(frame(n), 7425, frame(n - 3), 58109, newer.view());
        imaging::subtract(older.view(), newer.view(), expected.view());
        EXPECT_TRUE(images_equal(engine.timederiv(), expected)) << "frame " << n;
        EXPECT_TRUE(images_equal(core_of(engine).framering(n % 5), newer)) << "frame " << n;
    }
}

TEST_P(Batch, ReconfiguringStartsTheWarmUpAgain) {
    configure(TemporalFilter::batch, ComputationMode::spacetimederivatives);
    for (int n = 1; n <= 6; ++n) {
        feed(uniform_frame(16, 8, 30 + 10 * n));
    }
    ASSERT_TRUE(image_is_uniform(engine.timederiv(), 13));
    engine.release_buffers();
    configure(TemporalFilter::batch, ComputationMode::spacetimederivatives);
    EXPECT_EQ(engine.framecount(), 0);
    for (int n = 1; n <= 5; ++n) {
        feed(uniform_frame(16, 8, 100 + 10 * n));
        EXPECT_EQ(engine.framecount(), n);
        EXPECT_TRUE(image_is_uniform(engine.timederiv(), n < 5 ? 0 : 13)) << "frame " << n;
    }
}

TEST_P(Recursive, ReconfiguringSeedsTheFilterAgain) {
    configure(TemporalFilter::recursive, ComputationMode::spacetimederivatives);
    feed(uniform_frame(16, 8, 20));
    feed(uniform_frame(16, 8, 20));
    engine.release_buffers();
    configure(TemporalFilter::recursive, ComputationMode::spacetimederivatives);
    feed(uniform_frame(16, 8, 220));
    // Seeded from 220, not blended with the 19 of the previous configuration.
    EXPECT_TRUE(image_is_uniform(engine.timesmooth(), 219));
    EXPECT_TRUE(image_is_uniform(engine.timederiv(), -1));
}

INSTANTIATE_TEST_SUITE_P(Pipelines,
                         Intake,
                         ::testing::Values(Pipeline::reference, Pipeline::fast),
                         testing::pipeline_name);
INSTANTIATE_TEST_SUITE_P(Pipelines,
                         Recursive,
                         ::testing::Values(Pipeline::reference, Pipeline::fast),
                         testing::pipeline_name);
INSTANTIATE_TEST_SUITE_P(Pipelines,
                         Batch,
                         ::testing::Values(Pipeline::reference, Pipeline::fast),
                         testing::pipeline_name);

TEST(BatchWindow, SlotsOfTheRing) {
    struct Case {
        std::int32_t n;
        BatchWindow expected;
    };
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {1, {0, {0, 0, 0, 0, 0}, -1}},
        {4, {3, {0, 0, 0, 0, 0}, -1}},
        {5, {4, {0, 1, 2, 3, 4}, 2}},
        {6, {0, {1, 2, 3, 4, 0}, 3}},
        {12, {1, {2, 3, 4, 0, 1}, 4}},
        {max, {1, {2, 3, 4, 0, 1}, 4}},
        {next_framecount(max), {2, {3, 4, 0, 1, 2}, 0}}, // as 2^31 would be
    };
    for (const Case& c : cases) {
        const BatchWindow w = batch_window(c.n);
        EXPECT_EQ(w.frame_slot, c.expected.frame_slot) << "n " << c.n;
        EXPECT_EQ(w.window, c.expected.window) << "n " << c.n;
        EXPECT_EQ(w.derivative_slot, c.expected.derivative_slot) << "n " << c.n;
    }
}

TEST(FrameCount, StepsByOneAndStaysPastTheWarmUpAtTheEndOfItsRange) {
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(next_framecount(0), 1);
    EXPECT_EQ(next_framecount(4), 5);
    EXPECT_EQ(next_framecount(max - 1), max);
    EXPECT_EQ(next_framecount(max), 8);
    // 8 takes the ring slot that 2^31 would have: (8 - 1) mod 5 == (2^31 - 1) mod 5.
    EXPECT_EQ((next_framecount(max) - 1) % 5, (std::int64_t{max} + 1 - 1) % 5);
}

} // namespace
} // namespace dravix
