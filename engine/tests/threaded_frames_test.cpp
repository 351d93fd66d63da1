// Frames on several threads against frames on one, bit for bit: every image the engine holds and
// every statistic from the frame's sums, after every frame, for 2, 3, 4 and 7 threads; every
// instruction set and store kind, both temporal methods, the modes, heights that cut into uneven bands
// and bands of the fewest rows, frames whose statistics are not asked for, and the thread setting's
// bounds.
#include "engine_testing.h"
#include "fast/band_pool.h"
#include "statistics_results.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace dravix {
namespace {

using testing::all_statistics;
using testing::fast_variants;
using testing::FastVariant;
using testing::Frame;
using testing::make_frame;
using testing::same_results;
using testing::scrambled_frame;

// Texture drifting a little each frame, so that part of the frame is valid and the flow is not zero;
// every third frame is noise.
Frame frame_at(std::int32_t columns, std::int32_t lines, int index) {
    if (index % 3 == 2) {
        return scrambled_frame(columns, lines, 0, 255, static_cast<std::uint32_t>(index * 31 + columns));
    }
    return make_frame(columns, lines, [index](std::int32_t x, std::int32_t y) {
        const double u = x - 0.7 * index;
        const double v = y + 0.4 * index;
        return static_cast<std::int32_t>(127.5 + 120.0 * std::sin(u * 0.5) * std::cos(v * 0.35));
    });
}

// Every image of the table, byte for byte.
::testing::AssertionResult same_images(const FlowEngine& a, const FlowEngine& b) {
    for (const ImageInfo& info : image_table) {
        const ImageBlock x = core_of(a).image_block(info.id);
        const ImageBlock y = core_of(b).image_block(info.id);
        if (x.width != y.width || x.height != y.height || (x.data == nullptr) != (y.data == nullptr)) {
            return ::testing::AssertionFailure() << info.name << ": not the same image";
        }
        const std::size_t bytes = static_cast<std::size_t>(x.width) * static_cast<std::size_t>(x.height) *
                                  element_size(info.element);
        if (x.data != nullptr && std::memcmp(x.data, y.data, bytes) != 0) {
            return ::testing::AssertionFailure() << info.name << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

struct Size {
    std::int32_t columns;
    std::int32_t lines;
};

// Runs one sequence on one thread and on `threads`, comparing after every frame. The statistics are
// called after every frame but the fifth and sixth, so that a frame without sums, and the frame after
// it that accumulates them again, are compared too.
void expect_same_on_threads(Size size,
                            std::int32_t threads,
                            TemporalFilter code,
                            ComputationMode mode,
                            const FastVariant& variant,
                            int frames) {
    SCOPED_TRACE(::testing::Message()
                 << size.columns << "x" << size.lines << ", " << threads << " threads, code " << code
                 << ", mode " << mode << ", " << variant.name);
    FlowEngine one;
    FlowEngine many;
    ASSERT_TRUE(many.set_threads(threads));
    for (FlowEngine* e : {&one, &many}) {
        core_of(*e).set_fast_options(variant.options);
        ASSERT_TRUE(e->configure(size.columns, size.lines, mode, code));
    }
    EXPECT_EQ(core_of(one).frame_bands(), 1);
    EXPECT_EQ(core_of(many).frame_bands(), std::max(1, std::min(threads, size.lines / 4)));
    for (int n = 0; n < frames; ++n) {
        const Frame f = frame_at(size.columns, size.lines, n);
        const FrameDescriptor d = f.descriptor();
        ASSERT_TRUE(one.process_frame(d));
        ASSERT_TRUE(many.process_frame(d));
        ASSERT_TRUE(same_images(one, many)) << "frame " << n + 1;
        if (n == 4 || n == 5) {
            continue;
        }
        ASSERT_TRUE(same_results(all_statistics(one), all_statistics(many))) << "frame " << n + 1;
    }
}

TEST(ThreadedFrames, MatchOneThreadInEveryModeSizeAndInstructionSet) {
    if (!fast::threads_available) {
        GTEST_SKIP() << "this build starts no thread: every frame runs on the calling thread";
    }
    // Uneven bands, bands of four and five rows, a frame too short for more than one band, and widths
    // with vector tails and spans of more than one stream block.
    const Size sizes[] = {{644, 37}, {33, 17}, {97, 29}, {2053, 9}, {40, 8}, {21, 7}, {130, 61}};
    const ComputationMode modes[] = {ComputationMode::all,
                                     ComputationMode::dravix,
                                     ComputationMode::flowmagnitude,
                                     ComputationMode::crossproducts,
                                     ComputationMode::spacetimederivatives};
    for (const Size size : sizes) {
        for (const std::int32_t threads : {2, 3, 4, 7}) {
            for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
                for (const ComputationMode mode : modes) {
                    for (const FastVariant& variant : fast_variants) {
                        expect_same_on_threads(size, threads, code, mode, variant, 9);
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST(ThreadedFrames, MatchOneThreadOverLongSequences) {
    if (!fast::threads_available) {
        GTEST_SKIP() << "this build starts no thread: every frame runs on the calling thread";
    }
    // Through the batch warm-up and many turns of its ring, at the default choices.
    for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
        expect_same_on_threads({96, 43}, 4, code, ComputationMode::all, {"automatic", {}}, 30);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(ThreadedFrames, TheSettingIsBoundedAndActsFromTheNextConfigure) {
    FlowEngine e;
    EXPECT_EQ(e.threads(), 1);
    for (const std::int32_t refused : {0, -1, 65, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_FALSE(e.set_threads(refused)) << refused;
        EXPECT_EQ(e.threads(), 1);
    }
    ASSERT_TRUE(e.configure(64, 48));
    if (!fast::threads_available) {
        GTEST_SKIP() << "this build starts no thread: every frame runs on the calling thread";
    }
    ASSERT_TRUE(e.set_threads(64));
    EXPECT_EQ(core_of(e).frame_bands(), 1) << "before the next configure";
    ASSERT_TRUE(e.configure(64, 48));
    EXPECT_EQ(core_of(e).frame_bands(), 12) << "four rows a band at the least";
    e.release_buffers();
    EXPECT_EQ(core_of(e).frame_bands(), 1);
    ASSERT_TRUE(e.set_threads(3));
    ASSERT_TRUE(e.configure(64, 48));
    EXPECT_EQ(core_of(e).frame_bands(), 3);
}

} // namespace
} // namespace dravix
