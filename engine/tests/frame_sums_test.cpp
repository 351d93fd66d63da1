// The statistics and the affine fit from the sums the fast frame pass accumulates, against the same
// operations as passes over the images, bit for bit: every mode, both temporal methods, odd sizes,
// every instruction set and store kind. Then when the sums may be used at all: images written through
// the engine's writable views, reference frames, configure, modes that leave an image unwritten, calls
// before any frame, and which frames accumulate: those after a call that asks for their sums.
#include "engine_testing.h"
#include "statistics_results.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace dravix {
namespace {

using testing::all_statistics;
using testing::fast_variants;
using testing::FastVariant;
using testing::Frame;
using testing::make_frame;
using testing::Results;
using testing::same_bits;
using testing::same_results;
using testing::scrambled_frame;

// A frame as the component hands it over: rows of `columns` bytes, each starting a multiple of 4 bytes
// after the one before.
struct StridedFrame {
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::vector<std::uint8_t> bytes;

    FrameDescriptor descriptor() const { return testing::describe_word_rows(columns, lines, bytes.data()); }
};

// A texture drifting a little each frame, so that about a third of the pixels are valid and the flow
// is not zero; every fourth frame is noise.
StridedFrame frame_at(std::int32_t columns, std::int32_t lines, int index) {
    const Frame f =
        index % 4 == 3
            ? scrambled_frame(columns, lines, 0, 255, static_cast<std::uint32_t>(index + 1))
            : make_frame(columns, lines, [index](std::int32_t x, std::int32_t y) {
                  const double u = x - 0.7 * index;
                  const double v = y + 0.4 * index;
                  return static_cast<std::int32_t>(127.5 + 120.0 * std::sin(u * 0.5) * std::cos(v * 0.35));
              });
    const FrameDescriptor d = testing::describe_word_rows(columns, lines, nullptr);
    StridedFrame s{columns, lines, std::vector<std::uint8_t>(static_cast<std::size_t>(d.total_size))};
    for (std::int32_t y = 0; y < lines; ++y) {
        for (std::int32_t x = 0; x < columns; ++x) {
            s.bytes[static_cast<std::size_t>(y * d.row_stride + x)] =
                f.pixels[static_cast<std::size_t>(y * columns + x)];
        }
    }
    return s;
}

// The images whose sums the statistics read, and the step that writes what each sum reads (the
// squares of the flow components are summed from the flow rows). Written out here, not taken from the
// engine's image table, so that a wrong row there shows.
struct SummedImage {
    ImageId image;
    std::int32_t writing_step;
};
constexpr SummedImage summed_images[] = {
    {ImageId::validdatamask, 0x10},
    {ImageId::horzflow, 0x40},
    {ImageId::vertflow, 0x40},
    {ImageId::squaredhorzflow, 0x40},
    {ImageId::squaredvertflow, 0x40},
    {ImageId::flowmagnitude, 0x20},
    {ImageId::squaredtimederiv, 0x02},
    {ImageId::squaredhorzderiv, 0x04},
    {ImageId::squaredvertderiv, 0x04},
    {ImageId::horzvertderiv, 0x04},
    {ImageId::horztimederiv, 0x04},
    {ImageId::verttimederiv, 0x04},
};
constexpr std::size_t summed_count = std::size(summed_images);

const char* summed_name(ImageId image) {
    return info_of(image).name.data();
}

// Takes the writable view of every image that has sums: the engine must then read the images.
void touch_every_image(FlowEngine& e) {
    (void)e.writable(e.validdatamask());
    (void)e.writable(e.horzflow());
    (void)e.writable(e.vertflow());
    (void)e.writable(e.flowmagnitude());
    (void)e.writable(e.squaredtimederiv());
    (void)e.writable(e.squaredhorzderiv());
    (void)e.writable(e.squaredvertderiv());
    (void)e.writable(e.horzvertderiv());
    (void)e.writable(e.horztimederiv());
    (void)e.writable(e.verttimederiv());
}

// The statistics on the frame's sums, then on passes over the same images: the same bits.
::testing::AssertionResult sums_match_passes(FlowEngine& e, Results* cached_out = nullptr) {
    const Results cached = all_statistics(e);
    touch_every_image(e);
    const Results passes = all_statistics(e);
    for (std::size_t i = 0; i < summed_count; ++i) {
        if (core_of(e).used_frame_sums(summed_images[i].image)) {
            return ::testing::AssertionFailure() << "sums " << i << " used after their image was touched";
        }
    }
    if (cached_out != nullptr) {
        *cached_out = cached;
    }
    return same_results(cached, passes);
}

TEST(FrameSums, StatisticsFromTheFrameMatchPassesOverTheImages) {
    const struct {
        std::int32_t columns, lines;
    } sizes[] = {{644, 37}, {4, 1}, {8, 3}, {33, 17}, {1, 1}, {2053, 5}};
    const ComputationMode modes[] = {ComputationMode::all,
                                     ComputationMode::dravix,
                                     ComputationMode::flowmagnitude,
                                     ComputationMode::flowvalidation,
                                     ComputationMode::crossproducts,
                                     ComputationMode::changedetection,
                                     ComputationMode::spacetimederivatives};
    for (const auto& size : sizes) {
        for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
            for (const ComputationMode mode : modes) {
                for (const FastVariant& variant : fast_variants) {
                    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.lines << ", code "
                                                      << code << ", mode " << mode << ", " << variant.name);
                    FlowEngine e;
                    core_of(e).set_fast_options(variant.options);
                    ASSERT_TRUE(e.configure(size.columns, size.lines, mode, code));
                    const std::int32_t steps = core_of(e).computation_flags();
                    // Through the batch warm-up and past it; the first call asks for the sums.
                    ASSERT_TRUE(e.process_frame(frame_at(size.columns, size.lines, 0).descriptor()));
                    all_statistics(e);
                    for (std::size_t i = 0; i < summed_count; ++i) {
                        EXPECT_FALSE(core_of(e).used_frame_sums(summed_images[i].image))
                            << "nothing was asked yet";
                    }
                    for (int n = 1; n < 7; ++n) {
                        ASSERT_TRUE(e.process_frame(frame_at(size.columns, size.lines, n).descriptor()));
                        ASSERT_TRUE(sums_match_passes(e)) << "frame " << n + 1;
                    }
                    // One more frame, and the path each statistic took on it: the sums of every image
                    // this mode writes, and of no other.
                    ASSERT_TRUE(e.process_frame(frame_at(size.columns, size.lines, 7).descriptor()));
                    const Results cached = all_statistics(e);
                    for (std::size_t i = 0; i < summed_count; ++i) {
                        const auto summed = summed_images[i].image;
                        bool expected = (steps & summed_images[i].writing_step) != 0;
                        // The variances, the last to ask, read only after a positive count or mass.
                        if (summed == ImageId::squaredhorzflow || summed == ImageId::squaredvertflow) {
                            expected = expected && cached.count > 0.0;
                        }
                        if (summed == ImageId::flowmagnitude) {
                            expected = expected && cached.mass > 0.0;
                        }
                        EXPECT_EQ(core_of(e).used_frame_sums(summed), expected) << summed_name(summed);
                    }
                    touch_every_image(e);
                    EXPECT_TRUE(same_results(cached, all_statistics(e)));
                }
            }
        }
    }
}

// An engine of mode "all" whose latest frame accumulated every sum: the statistics are called after
// every frame, as a client watching every frame calls them.
void prepare(FlowEngine& e, std::int32_t columns = 40, std::int32_t lines = 12) {
    ASSERT_TRUE(e.configure(columns, lines, ComputationMode::all, TemporalFilter::recursive));
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(e.process_frame(frame_at(columns, lines, n).descriptor()));
        all_statistics(e); // asks the next frame for every sum
    }
    ASSERT_TRUE(e.process_frame(frame_at(columns, lines, 3).descriptor()));
}

TEST(FrameSums, AWriteThroughAWritableViewIsSeen) {
    // Each image with sums, written at one pixel after the frame: the statistics that read it must see
    // the new value (a stale sum would not), and the other images keep their sums.
    const struct {
        ImageId summed;
        std::function<void(FlowEngine&)> write;
    } cases[] = {
        {ImageId::validdatamask, [](FlowEngine& e) { e.writable(e.validdatamask()).at(3, 2) ^= 255; }},
        {ImageId::horzflow, [](FlowEngine& e) { e.writable(e.horzflow()).at(3, 2) += 1.5f; }},
        {ImageId::vertflow, [](FlowEngine& e) { e.writable(e.vertflow()).at(3, 2) -= 2.5f; }},
        {ImageId::flowmagnitude, [](FlowEngine& e) { e.writable(e.flowmagnitude()).at(7, 5) += 4.0f; }},
        {ImageId::squaredtimederiv, [](FlowEngine& e) { e.writable(e.squaredtimederiv()).at(7, 5) += 100; }},
        {ImageId::squaredhorzderiv, [](FlowEngine& e) { e.writable(e.squaredhorzderiv()).at(7, 5) += 100; }},
        {ImageId::squaredvertderiv, [](FlowEngine& e) { e.writable(e.squaredvertderiv()).at(7, 5) += 100; }},
        {ImageId::horzvertderiv, [](FlowEngine& e) { e.writable(e.horzvertderiv()).at(7, 5) -= 100; }},
        {ImageId::horztimederiv, [](FlowEngine& e) { e.writable(e.horztimederiv()).at(7, 5) += 100; }},
        {ImageId::verttimederiv, [](FlowEngine& e) { e.writable(e.verttimederiv()).at(7, 5) -= 100; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(summed_name(c.summed));
        FlowEngine e;
        prepare(e);
        const Results before = all_statistics(e);
        c.write(e);
        Results after;
        ASSERT_TRUE(sums_match_passes(e, &after));
        EXPECT_FALSE(same_results(before, after)) << "the write did not show";
        // Only the image written (and for a flow component its square) lost its sums.
        FlowEngine f;
        prepare(f);
        c.write(f);
        all_statistics(f);
        for (std::size_t i = 0; i < summed_count; ++i) {
            const auto summed = summed_images[i].image;
            const bool written = summed == c.summed ||
                                 (c.summed == ImageId::horzflow && summed == ImageId::squaredhorzflow) ||
                                 (c.summed == ImageId::vertflow && summed == ImageId::squaredvertflow);
            EXPECT_EQ(core_of(f).used_frame_sums(summed), !written) << summed_name(summed);
        }
    }
}

TEST(FrameSums, ReferenceFramesAndConfigureDropTheSums) {
    const auto used_any = [](const FlowEngine& e) {
        for (std::size_t i = 0; i < summed_count; ++i) {
            if (core_of(e).used_frame_sums(summed_images[i].image)) {
                return true;
            }
        }
        return false;
    };
    {
        // A reference frame rewrites every image and accumulates nothing; the next fast frame does.
        FlowEngine e;
        prepare(e);
        core_of(e).set_pipeline(Pipeline::reference);
        ASSERT_TRUE(e.process_frame(frame_at(40, 12, 9).descriptor()));
        ASSERT_TRUE(sums_match_passes(e));
        all_statistics(e);
        EXPECT_FALSE(used_any(e));
        core_of(e).set_pipeline(Pipeline::fast);
        ASSERT_TRUE(e.process_frame(frame_at(40, 12, 10).descriptor()));
        all_statistics(e);
        EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::horztimederiv));
        ASSERT_TRUE(sums_match_passes(e));
    }
    {
        // Configure: the new images are zeros, read by passes.
        FlowEngine e;
        prepare(e);
        ASSERT_TRUE(e.configure(40, 12, ComputationMode::all, TemporalFilter::batch));
        ASSERT_TRUE(sums_match_passes(e));
        EXPECT_FALSE(used_any(e));
    }
    {
        // Frames of a new configuration accumulate again only once a statistic asks.
        FlowEngine e;
        prepare(e);
        all_statistics(e); // asks that the new configuration must drop
        ASSERT_TRUE(e.configure(40, 12, ComputationMode::all, TemporalFilter::batch));
        ASSERT_TRUE(e.process_frame(frame_at(40, 12, 3).descriptor()));
        all_statistics(e);
        EXPECT_FALSE(used_any(e)) << "sums asked for under the earlier configuration";
        ASSERT_TRUE(e.process_frame(frame_at(40, 12, 4).descriptor()));
        all_statistics(e);
        EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::squaredhorzderiv));
        ASSERT_TRUE(sums_match_passes(e));
    }
    {
        // Released and configured again: nothing of the old images survives.
        FlowEngine e;
        prepare(e);
        e.release_buffers();
        ASSERT_TRUE(e.configure(40, 12, ComputationMode::all, TemporalFilter::recursive));
        all_statistics(e);
        EXPECT_FALSE(used_any(e));
    }
}

TEST(FrameSums, AFrameAccumulatesWhatWasAskedSinceTheFrameBefore) {
    FlowEngine e;
    ASSERT_TRUE(e.configure(40, 12, ComputationMode::all, TemporalFilter::recursive));
    const FlowEngine& r = e;
    // Before any frame: the zero images, read by passes.
    ASSERT_TRUE(sums_match_passes(e));
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::squaredhorzderiv));
    // Asking for the fit alone: the next frame accumulates the products and nothing else.
    ASSERT_TRUE(e.configure(40, 12, ComputationMode::all, TemporalFilter::recursive));
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 0).descriptor()));
    std::array<float, 6> params{};
    e.fit_affine_model(params);
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::squaredhorzderiv)) << "the first call has no sums yet";
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 1).descriptor()));
    e.fit_affine_model(params);
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::squaredhorzderiv));
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::verttimederiv));
    std::array<double, 6> energy{};
    e.energy_statistics(energy);
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::squaredtimederiv)) << "not asked before this frame";
    // The centroid asks for first-order sums only; the spread then needs second-order ones, which the
    // frame after it brings.
    double a = 0;
    double b = 0;
    e.spatial_mean(r.flowmagnitude(), a, b);
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 2).descriptor()));
    e.spatial_mean(r.flowmagnitude(), a, b);
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::flowmagnitude));
    ASSERT_GT(e.magnitude_mass(), 0.0);
    e.spatial_variance(r.flowmagnitude(), a, b);
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::flowmagnitude)) << "first-order sums serve no spread";
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 3).descriptor()));
    e.spatial_variance(r.flowmagnitude(), a, b);
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::flowmagnitude));
    // The fit was not called after frame 2, so frame 3 summed no products: they are read again.
    e.fit_affine_model(params);
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::squaredhorzderiv)) << "no call asked this frame";
    // A frame with no call at all before it accumulates nothing; the call after it asks again.
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 4).descriptor()));
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 5).descriptor()));
    e.spatial_variance(r.flowmagnitude(), a, b);
    e.fit_affine_model(params);
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::flowmagnitude));
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::horzvertderiv));
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 6).descriptor()));
    e.fit_affine_model(params);
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::horzvertderiv));
    ASSERT_TRUE(sums_match_passes(e));
}

TEST(FrameSums, SwitchedOffEveryStatisticIsAPass) {
    FlowEngine e;
    FastOptions options;
    options.frame_sums = false;
    core_of(e).set_fast_options(options);
    prepare(e);
    Results from_passes;
    ASSERT_TRUE(sums_match_passes(e, &from_passes));
    all_statistics(e);
    for (std::size_t i = 0; i < summed_count; ++i) {
        EXPECT_FALSE(core_of(e).used_frame_sums(summed_images[i].image));
    }
    FlowEngine summing;
    prepare(summing);
    Results from_sums;
    ASSERT_TRUE(sums_match_passes(summing, &from_sums));
    EXPECT_TRUE(same_results(from_passes, from_sums));
}

TEST(FrameSums, VarianceCombinesTheFramesSumsWithTheStoredMeans) {
    // The mean of one frame, the variance of the next: the new frame's sums of squares with the old
    // count and means, on both paths alike.
    FlowEngine e;
    prepare(e);
    const FlowEngine& r = e;
    double h = 0;
    double v = 0;
    ASSERT_TRUE(e.flow_mean(r.horzflow(), r.vertflow(), h, v));
    ASSERT_TRUE(e.flow_variance(r.horzflow(), r.vertflow(), h, v)); // asks the next frame for squares
    const double count = e.valid_pixel_count();
    ASSERT_GT(count, 0.0);
    ASSERT_TRUE(e.process_frame(frame_at(40, 12, 5).descriptor()));
    std::array<double, 2> cached{};
    ASSERT_TRUE(e.flow_variance(r.horzflow(), r.vertflow(), cached[0], cached[1]));
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::squaredhorzflow));
    EXPECT_EQ(e.valid_pixel_count(), count);
    // The squares never went to the scratch images.
    const ImageView<const float> scratch = core_of(r).view<ImageId::squaredhorzflow>();
    for (std::size_t i = 0; i < scratch.pixel_count(); ++i) {
        ASSERT_EQ(scratch.data[i], 0.0f);
    }
    touch_every_image(e);
    std::array<double, 2> passes{};
    ASSERT_TRUE(e.flow_variance(r.horzflow(), r.vertflow(), passes[0], passes[1]));
    EXPECT_TRUE(same_bits(cached, passes));
    EXPECT_EQ(e.valid_pixel_count(), count);
}

TEST(FrameSums, ImagesOtherThanTheEnginesOwnAreRead) {
    // A copy of the flow with one pixel changed: the statistics must read the copy, not the sums of
    // the engine's image.
    FlowEngine e;
    prepare(e);
    const FlowEngine& r = e;
    std::vector<float> copy(r.horzflow().data, r.horzflow().data + r.horzflow().pixel_count());
    copy[17] += 3.0f;
    const ImageView<const float> other{r.horzflow().width, r.horzflow().height, copy.data()};
    double h = 0;
    double v = 0;
    ASSERT_TRUE(e.flow_mean(other, r.vertflow(), h, v));
    EXPECT_FALSE(core_of(e).used_frame_sums(ImageId::horzflow));
    EXPECT_TRUE(core_of(e).used_frame_sums(ImageId::vertflow));
    imaging::MomentState state;
    ASSERT_TRUE(imaging::moments(other, state, 0));
    EXPECT_EQ(h, imaging::spatial_moment(state, 0, 0) / e.valid_pixel_count());
}

} // namespace
} // namespace dravix
