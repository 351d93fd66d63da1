// The row kernels of the fast pipeline against the image primitives, on inputs anywhere in the ranges
// the kernels are written for (values 0..255, time derivatives -255..255), including the extremes that
// 8-bit frames never produce through smoothing: the steepest edges, products that saturate, every
// weight split of the weighted sum. Each instruction set this processor runs is checked.
#include "fast/row_kernels.h"
#include "fast/row_buffers.h"
#include "image.h"
#include "image_testing.h"
#include "imaging/imaging.h"
#include "kernels.h"
#include "products.h"
#include "simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace dravix {
namespace {

using fast::RowKernels;
using testing::images_equal;
using testing::levels_here;
using testing::Pixels;
using testing::scrambled;

using P16 = Pixels<std::int16_t>;
using P8 = Pixels<std::uint8_t>;
using P32 = Pixels<float>;

// Used only in failure messages. A level that is neither avx2 nor sse2 prints as scalar.
std::string name_of(SimdLevel level) {
    return level == SimdLevel::avx2 ? "avx2" : (level == SimdLevel::sse2 ? "sse2" : "scalar");
}

TEST(RowKernels, BlendMatchesThePrimitiveForEveryPairOfValues) {
    // Every (a, b) in 0..255 x 0..255, plus three columns that no vector chunk covers.
    const std::int32_t width = 256 * 256 + 3;
    // Both inputs are a single row of 65539 columns, so one kernel call covers the whole table of
    // pairs and the leftover columns after it.
    P16 a(width, 1);
    P16 b(width, 1);
    for (std::int32_t x = 0; x < width; ++x) {
        // The low byte of x goes to a and the next byte to b: x = 1000 gives the pair (232, 3).
        // The last three columns, 65536 to 65538, wrap round to the pairs (0, 0), (1, 0) and (2,
        // 0).
        a.at(x, 0) = static_cast<std::int16_t>(x % 256);
        b.at(x, 0) = static_cast<std::int16_t>((x / 256) % 256);
    }
    // Each weight below or from 32768 on, on either side; sums up to 65535.
    const fast::BlendWeights weights[] = {
        {32767, 32767},
        {7425, 58109},
        {65535, 0},
        {0, 65535},
        {32768, 32767},
        {32767, 32768},
        {1, 65534},
        {16383, 49151},
        {0, 0},
        {40000, 25535},
        {65534, 1},
        {32768, 0},
    };
    for (const SimdLevel level : levels_here()) {
        const RowKernels& k = fast::row_kernels(level);
        for (const fast::BlendWeights& w : weights) {
            P16 expected(width, 1);
            imaging::blend(a.view(), w.a, b.view(), w.b, expected.view());
            // Filled with -1, a value neither input holds, so a column the kernel skips shows up
            // as a difference rather than passing by chance.
            P16 out(width, 1, std::int16_t{-1});
            k.blend(a.values.data(), b.values.data(), w, out.values.data(), width);
            ASSERT_TRUE(images_equal(out, expected)) << name_of(level) << ", weights " << w.a << " " << w.b;
            // In place, as the batch warm-up uses it.
            P16 in_place = a;
            // The output aliases the first input only; b stays separate. The call overwrites its
            // input, so a fresh copy of a is taken for each weight pair.
            k.blend(in_place.values.data(), b.values.data(), w, in_place.values.data(), width);
            ASSERT_TRUE(images_equal(in_place, expected))
                << name_of(level) << " in place, weights " << w.a << " " << w.b;
        }
    }
}

// Five source rows, padded with replicated columns as the pipeline keeps them, and the timederiv row.
struct OutputInput {
    // Both images are held without padding, row after row. The two replicated columns on either
    // side are added in kernel_output, so the reference and the kernel start from the same pixels.
    std::int32_t width;
    P16 source;    // 5 rows
    P16 timederiv; // 1 row
};

OutputInput full_range_input(std::int32_t width, std::uint32_t seed) {
    // The two images take different seeds, so the time derivatives do not repeat the sequence of
    // the source values. The same width and seed give the same input again.
    OutputInput in{width,
                   scrambled<std::int16_t>(width, 5, 0, 255, seed),
                   scrambled<std::int16_t>(width, 1, -255, 255, seed + 1)};
    // The steepest edge and the largest time derivatives, where products and squares saturate.
    for (std::int32_t x = 0; x < width; ++x) {
        // In each group of 11 columns, the first two are 0 and the next two 255 in all five rows,
        // a vertical edge between columns 1 and 2; the other seven stay random. Even the narrowest
        // row tested, 5 columns, holds one whole edge.
        if (x % 11 < 4) {
            for (std::int32_t y = 0; y < 5; ++y) {
                in.source.at(x, y) = static_cast<std::int16_t>(x % 11 < 2 ? 0 : 255);
            }
            // 255 squared is 65025, past the 32767 an int16 can hold. The sign follows the parity
            // of x and the group length is odd, so the same place on the edge gets 255 at x = 0
            // and -255 at x = 11: products of both signs are covered.
            in.timederiv.at(x, 0) = static_cast<std::int16_t>(x % 2 == 0 ? 255 : -255);
        }
    }
    return in;
}

// Every image the output step can write, as one-row images.
struct OutputImages {
    // The fills matter: expected and actual images start from the same ones, so an image outside
    // the step set must come back from the kernel still holding -7 or 7. The masks use 7 because
    // their pixels are unsigned.
    explicit OutputImages(std::int32_t w)
        : horzderiv(w, 1, -7), vertderiv(w, 1, -7), timederiv(w, 1, -7), squaredtimederiv(w, 1, -7),
          horzvertderiv(w, 1, -7), horztimederiv(w, 1, -7), verttimederiv(w, 1, -7),
          squaredhorzderiv(w, 1, -7), squaredvertderiv(w, 1, -7), squaredgradient(w, 1, -7),
          scaledsquaredtimederiv(w, 1, -7), flowmagmargin(w, 1, -7), timederivmask(w, 1, 7),
          gradmask(w, 1, 7), validdatamask(w, 1, 7), flowmagnitude(w, 1, -7.0f), horzflow(w, 1, -7.0f),
          vertflow(w, 1, -7.0f) {}
    P16 horzderiv, vertderiv, timederiv, squaredtimederiv, horzvertderiv, horztimederiv, verttimederiv,
        squaredhorzderiv, squaredvertderiv, squaredgradient, scaledsquaredtimederiv, flowmagmargin;
    P8 timederivmask, gradmask, validdatamask;
    P32 flowmagnitude, horzflow, vertflow;
};

// What the reference composition writes for the step set; the other images keep their fill.
OutputImages expected_output(const OutputInput& in, std::int32_t steps, const ValidationThresholds& t) {
    OutputImages e(in.width);
    P16 horz(in.width, 5);
    P16 vert(in.width, 5);
    // The convolution runs over all five rows, but only row 2 is kept, the one with two source
    // rows above and two below it. This matches the five row pointers the kernel receives.
    imaging::convolve(in.source.view(), horz.view(), horzderivkernel);
    imaging::convolve(in.source.view(), vert.view(), vertderivkernel);
    for (std::int32_t x = 0; x < in.width; ++x) {
        e.horzderiv.at(x, 0) = horz.at(x, 2);
        e.vertderiv.at(x, 0) = vert.at(x, 2);
    }
    // The two derivatives and timederiv are set whatever the steps are, so the kernel of each step
    // set has to write these three.
    e.timederiv = in.timederiv;
    // The steps run in the order of their data, each reading from e what earlier ones left there.
    // A step set that lacks a step it depends on would compute from the fill values here.
    if ((steps & 0x02) != 0) {
        compute_squaredtimederiv(e.timederiv.view(), e.squaredtimederiv.view());
    }
    if ((steps & 0x04) != 0) {
        compute_cross_products(e.horzderiv.view(),
                               e.vertderiv.view(),
                               e.timederiv.view(),
                               {e.horzvertderiv.view(),
                                e.horztimederiv.view(),
                                e.verttimederiv.view(),
                                e.squaredhorzderiv.view(),
                                e.squaredvertderiv.view()});
    }
    if ((steps & 0x08) != 0) {
        // Reads the two squared derivatives that the 0x04 step has just written.
        compute_squaredgradient(
            e.squaredhorzderiv.view(), e.squaredvertderiv.view(), e.squaredgradient.view());
    }
    if ((steps & 0x10) != 0) {
        // Needs squaredtimederiv from step 0x02 and squaredgradient from step 0x08. It takes the
        // thresholds as given, while the kernel gets them through compare_thresholds, so the
        // comparison covers that conversion too.
        validate_flow(e.squaredtimederiv.view(),
                      e.squaredgradient.view(),
                      t,
                      {e.scaledsquaredtimederiv.view(),
                       e.flowmagmargin.view(),
                       e.timederivmask.view(),
                       e.gradmask.view(),
                       e.validdatamask.view()});
    }
    if ((steps & 0x20) != 0) {
        // Depends on the mask from step 0x10 and on squaredgradient from step 0x08, but uses the
        // signed timederiv and not its square.
        compute_flowmagnitude(
            e.validdatamask.view(), e.timederiv.view(), e.squaredgradient.view(), e.flowmagnitude.view());
    }
    if ((steps & 0x40) != 0) {
        // Besides the mask and squaredgradient, this needs the two time products of step 0x04. It
        // does not read flowmagnitude, so it does not depend on step 0x20.
        compute_flow_components(e.validdatamask.view(),
                                e.horztimederiv.view(),
                                e.verttimederiv.view(),
                                e.squaredgradient.view(),
                                e.horzflow.view(),
                                e.vertflow.view());
    }
    return e;
}

// What the output kernel writes, into one-row images that start on a cache line like engine images, so
// that a span of streamed columns lies on whole cache lines of every row.
OutputImages kernel_output(const RowKernels& k,
                           const OutputInput& in,
                           int index,
                           const ValidationThresholds& t,
                           const fast::RowBuffers& buffers,
                           fast::StreamSpan span) {
    OutputImages a(in.width);
    // These vectors own the padded rows that row.source points into, so they must live, and not be
    // resized again, until the kernel has run.
    std::vector<std::vector<std::int16_t>> padded(5);
    fast::OutputRow row;
    for (std::int32_t y = 0; y < 5; ++y) {
        std::vector<std::int16_t>& p = padded[static_cast<std::size_t>(y)];
        p.assign(static_cast<std::size_t>(in.width) + 4, 0);
        for (std::int32_t x = -2; x < in.width + 2; ++x) {
            // Columns outside the row take the nearest edge pixel. With width 5, x = -2 and -1
            // read column 0, and x = 5 and 6 read column 4, which fills the 9 entries of p.
            const std::int32_t clamped = x < 0 ? 0 : (x >= in.width ? in.width - 1 : x);
            p[static_cast<std::size_t>(x + 2)] =
                in.source.values[static_cast<std::size_t>(y * in.width + clamped)];
        }
        // The pointer is to column 0, two entries into the row, so the kernel may read from column
        // -2 up to width + 1.
        row.source[static_cast<std::size_t>(y)] = p.data() + 2;
    }
    row.timederiv_in = in.timederiv.values.data();
    row.thresholds = fast::compare_thresholds(t.timederiv, t.gradient, t.flowmag_scale);
    // A pointer into the caller's buffers, which must be allocated before this call and outlive
    // it.
    row.inverse_sqrt = buffers.inverse_sqrt();
    // The images have three element types, so their copies back are kept as plain callables in one
    // list.
    std::vector<std::function<void()>> copy_back;
    const auto aligned = [&](auto& pixels) {
        using T = typename decltype(pixels.values)::value_type;
        // The callable below shares ownership of the image, which keeps the returned pointer valid
        // after this lambda ends. A shared pointer is needed because std::function requires a
        // copyable callable.
        auto image = std::make_shared<Image<T>>();
        // EXPECT rather than ASSERT, since a fatal assertion returns void and this lambda returns
        // a pointer.
        EXPECT_TRUE(image->allocate(pixels.width, 1));
        // Copying the fill in first lets an image the kernel leaves alone come back unchanged.
        std::copy(pixels.values.begin(), pixels.values.end(), image->data());
        copy_back.push_back([image, &pixels] {
            std::copy(image->data(), image->data() + pixels.width, pixels.values.begin());
        });
        return image->data();
    };
    // All eighteen outputs get real storage whatever the step set, so a write to an image outside
    // the set shows as a difference from its fill.
    row.out[index_of(ImageId::horzderiv)] = aligned(a.horzderiv);
    row.out[index_of(ImageId::vertderiv)] = aligned(a.vertderiv);
    row.out[index_of(ImageId::timederiv)] = aligned(a.timederiv);
    row.out[index_of(ImageId::squaredtimederiv)] = aligned(a.squaredtimederiv);
    row.out[index_of(ImageId::horzvertderiv)] = aligned(a.horzvertderiv);
    row.out[index_of(ImageId::horztimederiv)] = aligned(a.horztimederiv);
    row.out[index_of(ImageId::verttimederiv)] = aligned(a.verttimederiv);
    row.out[index_of(ImageId::squaredhorzderiv)] = aligned(a.squaredhorzderiv);
    row.out[index_of(ImageId::squaredvertderiv)] = aligned(a.squaredvertderiv);
    row.out[index_of(ImageId::squaredgradient)] = aligned(a.squaredgradient);
    row.out[index_of(ImageId::scaledsquaredtimederiv)] = aligned(a.scaledsquaredtimederiv);
    row.out[index_of(ImageId::flowmagmargin)] = aligned(a.flowmagmargin);
    row.out[index_of(ImageId::timederivmask)] = aligned(a.timederivmask);
    row.out[index_of(ImageId::gradmask)] = aligned(a.gradmask);
    row.out[index_of(ImageId::validdatamask)] = aligned(a.validdatamask);
    row.out[index_of(ImageId::flowmagnitude)] = aligned(a.flowmagnitude);
    row.out[index_of(ImageId::horzflow)] = aligned(a.horzflow);
    row.out[index_of(ImageId::vertflow)] = aligned(a.vertflow);
    // The index must be that of the step set in output_step_sets, as the kernel table is in the
    // same order.
    k.output[static_cast<std::size_t>(index)](row, in.width, span);
    // Streamed stores are weakly ordered, so the fence stands between the kernel and the first
    // read of its output.
    k.fence();
    for (const auto& back : copy_back) {
        // Each call writes through a reference to a member of a, so it has to happen before a is
        // returned.
        back();
    }
    return a;
}

::testing::AssertionResult same_outputs(const OutputImages& a, const OutputImages& e) {
    // All comparisons are made while the table is built, and the first failing entry is the one
    // reported. Inputs come before what is computed from them, so a wrong horzderiv is named
    // itself and not through the products it spoils.
    const struct {
        const char* name;
        ::testing::AssertionResult result;
    } checks[] = {
        {"horzderiv", images_equal(a.horzderiv, e.horzderiv)},
        {"vertderiv", images_equal(a.vertderiv, e.vertderiv)},
        {"timederiv", images_equal(a.timederiv, e.timederiv)},
        {"squaredtimederiv", images_equal(a.squaredtimederiv, e.squaredtimederiv)},
        {"horzvertderiv", images_equal(a.horzvertderiv, e.horzvertderiv)},
        {"horztimederiv", images_equal(a.horztimederiv, e.horztimederiv)},
        {"verttimederiv", images_equal(a.verttimederiv, e.verttimederiv)},
        {"squaredhorzderiv", images_equal(a.squaredhorzderiv, e.squaredhorzderiv)},
        {"squaredvertderiv", images_equal(a.squaredvertderiv, e.squaredvertderiv)},
        {"squaredgradient", images_equal(a.squaredgradient, e.squaredgradient)},
        {"scaledsquaredtimederiv", images_equal(a.scaledsquaredtimederiv, e.scaledsquaredtimederiv)},
        {"flowmagmargin", images_equal(a.flowmagmargin, e.flowmagmargin)},
        {"timederivmask", images_equal(a.timederivmask, e.timederivmask)},
        {"gradmask", images_equal(a.gradmask, e.gradmask)},
        {"validdatamask", images_equal(a.validdatamask, e.validdatamask)},
        {"flowmagnitude", images_equal(a.flowmagnitude, e.flowmagnitude)},
        {"horzflow", images_equal(a.horzflow, e.horzflow)},
        {"vertflow", images_equal(a.vertflow, e.vertflow)},
    };
    for (const auto& c : checks) {
        if (!c.result) {
            return ::testing::AssertionFailure() << c.name << ": " << c.result.message();
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(RowKernels, OutputMatchesThePrimitivesOnFullRangeRows) {
    fast::RowBuffers buffers;
    // One set of buffers serves all cases. The size is not matched to the row widths, which go up
    // to 211, because kernel_output takes nothing from it but inverse_sqrt.
    ASSERT_TRUE(buffers.allocate(8));
    // tt, tg, s: the defaults, everything passing (including pixels without gradient), nothing
    // passing, and a scale of 1.
    const ValidationThresholds thresholds[] = {{4, 100, 99}, {0, 0, 32767}, {32768, 32768, 0}, {0, 1, 1}};
    // One chunk exactly, chunks and a tail, and a row narrower than a chunk, with plain stores; then
    // streamed blocks between plain columns on either side, and a row that is all streamed blocks.
    const struct {
        std::int32_t width;
        // The end is exclusive: {64, 192} in a row of 211 leaves columns 0 to 63 and the last 19
        // to plain stores. Multiples of 64 columns are whole 64-byte cache lines for one-byte
        // masks, and so also for the two-byte and four-byte images.
        fast::StreamSpan span;
    } cases[] = {{16, {}}, {67, {}}, {5, {}}, {211, {64, 192}}, {128, {0, 128}}};
    for (const SimdLevel level : levels_here()) {
        const RowKernels& k = fast::row_kernels(level);
        for (const auto& c : cases) {
            // The seed depends on the width alone, so all instruction sets see identical rows and
            // a failure in just one of them points to that kernel.
            const OutputInput in = full_range_input(c.width, static_cast<std::uint32_t>(c.width) * 977u);
            for (const ValidationThresholds& t : thresholds) {
                // The index i picks the kernel and its step bits together. Both sides build fresh
                // images for each set, so nothing written for one set can hide a missing write in
                // the next.
                for (std::size_t i = 0; i < fast::output_step_sets.size(); ++i) {
                    const std::int32_t steps = fast::output_step_sets[i];
                    ASSERT_TRUE(same_outputs(kernel_output(k, in, static_cast<int>(i), t, buffers, c.span),
                                             expected_output(in, steps, t)))
                        << name_of(level) << ", width " << c.width << ", streamed from " << c.span.begin
                        << " to " << c.span.end << ", steps " << steps << ", thresholds " << t.timederiv
                        << " " << t.gradient << " " << t.flowmag_scale;
                }
            }
        }
    }
}

} // namespace
} // namespace dravix
