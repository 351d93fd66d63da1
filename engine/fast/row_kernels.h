// The row kernels of the fast pipeline: each takes whole rows and computes, for every column of a
// frame row, exactly what the reference composition of image primitives computes there. One table of
// kernels per instruction set; the pipeline picks one at configure and streams each frame through it
// row by row.
//
// Value ranges every kernel relies on, all of them guaranteed by 8-bit frames: gray, smoothed,
// time-smoothed and ring values lie in 0..255 and the derivatives in -255..255.
#pragma once

#include "../cpu_features.h"

#include <dravix/images.h>
#include <dravix/modes.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravix::fast {

// Weights of a weighted sum on the scale where 65535 stands for 1; a + b <= 65535.
struct BlendWeights {
    std::int32_t a = 0;
    std::int32_t b = 0;
};

// The columns of a row that a kernel writes to the frame's images with non-temporal (streaming)
// stores: whole blocks of stream_block pixels from `begin`, which lies on a cache line in every image
// row (images start on cache lines). The other columns, and the rows the pipeline keeps for itself,
// get plain stores. An empty span streams nothing.
inline constexpr std::int32_t stream_block = 64;
struct StreamSpan {
    std::int32_t begin = 0;
    std::int32_t end = 0;
};

// Vertical smoothing and the recursive filter on one row: spacesmooth = vertsmoothkernel over the
// five horizontally smoothed rows, timesmooth = blend(spacesmooth, previous) and
// timederiv = timesmooth - previous; the time-smoothed row goes to three places. Streamed:
// spacesmooth and timesmooth; prevtimesmooth, read again by the next frame, stays in cache.
struct RecursiveRow {
    std::array<const std::int16_t*, 5> smoothed{}; // rows y-2 .. y+2 of the horizontally smoothed ring
    const std::int16_t* previous = nullptr;        // prevtimesmooth; null for the first frame (spacesmooth)
    BlendWeights weights;                          // newweight, oldweight
    std::int16_t* spacesmooth = nullptr;
    std::int16_t* timesmooth = nullptr;
    std::int16_t* prevtimesmooth = nullptr; // may be previous itself
    std::int16_t* source = nullptr;         // the derivative-source ring row
    std::int16_t* timederiv = nullptr;      // the timederiv ring row
};

// Vertical smoothing and the five-frame window on one row, from frame 5 on: W[4] takes spacesmooth,
// the slot of W[0] takes blend(W[4], W[1]), timederiv = blend(W[0], W[3]) - that value, and W[2] is
// the source of the spatial derivatives. Streamed: spacesmooth, and W[4] when stream_newest is set
// (a ring too large to stay in cache until the next frames read it); W[0], just read, is rewritten
// in cache.
struct BatchRow {
    std::array<const std::int16_t*, 5> smoothed{};
    BlendWeights weights;                 // outer, inner
    std::int16_t* oldest = nullptr;       // W[0], read and then overwritten
    const std::int16_t* second = nullptr; // W[1]
    const std::int16_t* centre = nullptr; // W[2]
    const std::int16_t* fourth = nullptr; // W[3]
    std::int16_t* newest = nullptr;       // W[4]
    bool stream_newest = false;
    std::int16_t* spacesmooth = nullptr;
    std::int16_t* source = nullptr;
    std::int16_t* timederiv = nullptr;
};

// Thresholds of validation as the vector compares use them: a value v passes "v >= t" as "v > t - 1".
// Both compared values are never negative, so t - 1 is clamped to -1..32767 (32767: nothing passes).
struct CompareThresholds {
    std::int16_t timederiv_minus_one = 0;
    std::int16_t gradient_minus_one = 0;
    std::int16_t flowmag_scale = 0;
    // The largest squared time derivative whose product with the scale stays within 32767.
    std::int16_t scale_limit = 32767;
};

// From the integer thresholds of validation: tt, tg (any value; above 32767 nothing passes) and the
// scale s (0..32767).
constexpr CompareThresholds
compare_thresholds(std::int32_t timederiv, std::int32_t gradient, std::int32_t scale) {
    const auto minus_one = [](std::int32_t t) {
        const std::int64_t m = std::int64_t{t} - 1;
        return static_cast<std::int16_t>(m < -1 ? -1 : (m > 32767 ? 32767 : m));
    };
    const std::int32_t s = scale < 0 ? 0 : (scale > 32767 ? 32767 : scale);
    CompareThresholds c;
    c.timederiv_minus_one = minus_one(timederiv);
    c.gradient_minus_one = minus_one(gradient);
    c.flowmag_scale = static_cast<std::int16_t>(s);
    c.scale_limit = static_cast<std::int16_t>(s == 0 ? 32767 : 32767 / s);
    return c;
}

// The images the output step writes: the three derivatives (images of the intake step, computed here
// from the derivative-source rows) and every image of a later step that frames write.
constexpr bool written_by_output_step(const ImageInfo& info) {
    if (info.id == ImageId::horzderiv || info.id == ImageId::vertderiv || info.id == ImageId::timederiv) {
        return true;
    }
    return info.step != Step::intake && info.step != Step::none && info.writes == Writes::every_frame;
}

// The output step on one row: derivatives, products, validation and flow. Which images it writes
// depends on the step set of the kernel chosen (output_kernel_index).
struct OutputRow {
    // Derivative-source rows k-2 .. k+2 (clamped at the frame's edges), each padded by replicated
    // columns, and the timederiv row k.
    std::array<const std::int16_t*, 5> source{};
    const std::int16_t* timederiv_in = nullptr;
    CompareThresholds thresholds;
    const double* inverse_sqrt = nullptr;
    // Row k of each image the output step writes, by image; null for the others.
    std::array<void*, image_count> out{};

    template <ImageId I>
    image_element_t<I>* at() const {
        static_assert(written_by_output_step(info_of(I)));
        return static_cast<image_element_t<I>*>(out[index_of(I)]);
    }
};

// The step set of each computation mode (its closed flags without bit 0x80), in the order of
// computation_mode_table: each has an output kernel, RowKernels::output at the same index.
inline constexpr auto output_step_sets = [] {
    std::array<std::int32_t, std::size(computation_mode_table)> sets{};
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i] = steps_of(computation_mode_table[i].mode);
    }
    return sets;
}();

// The index of a step set in output_step_sets, or -1.
constexpr int output_kernel_index(std::int32_t steps) {
    for (std::size_t i = 0; i < output_step_sets.size(); ++i) {
        if (output_step_sets[i] == steps) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Every kernel covers columns 0 .. width-1 of its rows and nothing else.
struct RowKernels {
    SimdLevel level = SimdLevel::scalar;
    // Widens a frame row into the padded row and into gray16s (streamed over the span).
    void (*widen)(const std::uint8_t* frame,
                  std::int16_t* padded,
                  std::int16_t* gray,
                  std::int32_t width,
                  StreamSpan span) = nullptr;
    // horzsmoothkernel along a padded row.
    void (*smooth_along_row)(const std::int16_t* padded, std::int16_t* out, std::int32_t width) = nullptr;
    // vertsmoothkernel over five rows y-2 .. y+2.
    void (*smooth_across_rows)(const std::array<const std::int16_t*, 5>& rows,
                               std::int16_t* out,
                               std::int32_t width) = nullptr;
    void (*recursive)(const RecursiveRow& row, std::int32_t width, StreamSpan span) = nullptr;
    // out = blend(a, b); out may be a.
    void (*blend)(const std::int16_t* a,
                  const std::int16_t* b,
                  BlendWeights weights,
                  std::int16_t* out,
                  std::int32_t width) = nullptr;
    void (*batch)(const BatchRow& row, std::int32_t width, StreamSpan span) = nullptr;
    std::array<void (*)(const OutputRow& row, std::int32_t width, StreamSpan span), output_step_sets.size()>
        output{};
    // Orders the streaming stores before whatever follows.
    void (*fence)() = nullptr;
};

// The kernels of a level this build has; a level it lacks gives the widest one below it.
const RowKernels& row_kernels(SimdLevel level);

// The AVX2 table, in the AVX2 unit (built only where DRAVIX_HAVE_AVX2 is defined): only row_kernels
// calls it.
const RowKernels& avx2_row_kernels();

} // namespace dravix::fast
