// The image-primitive layer: whole-image operations on one-channel 8U, 16S and 32F images with the
// replicate border. Integer results saturate to the destination's range; saturation, widening and
// rounding go through the helpers of saturate.h. Unless a function says otherwise, every image passed
// has the same width and height, and a destination may also be a source of a pointwise operation.
//
// Rounding, the same everywhere: a right shift of a negative sum is arithmetic (it rounds toward
// minus infinity), and the weighted sum truncates its non-negative quotient.
#pragma once

#include "../image.h"

#include <array>
#include <cstdint>

namespace dravix::imaging {

enum class Axis { rows, columns };

// A 5-tap integer kernel anchored on its middle tap. Along `axis`, the output at position p is
// saturate((sum over j of taps[j] * in[p + 2 - j]) >> shift), neighbours past an edge reading the edge
// pixel. Tap 0 thus meets the pixel two places further on: a derivative kernel (-29, 227, 0, -227, 29)
// is positive where brightness rises toward larger column (or row) index. Shifts below 0 act as 0 and
// above 62 as 62, so that no value gives an undefined shift.
struct Kernel5 {
    std::array<std::int32_t, 5> taps{};
    Axis axis = Axis::rows;
    int shift = 8;
};

// 8U to 16S, values unchanged. The source rows are `stride` bytes apart.
void widen(const std::uint8_t* src, std::int64_t stride, ImageView<std::int16_t> dst);

void copy(ImageView<const std::int16_t> src, ImageView<std::int16_t> dst);

// One kernel along its axis. dst must not overlap src.
void convolve(ImageView<const std::int16_t> src, ImageView<std::int16_t> dst, const Kernel5& kernel);

// The row kernel, shifted and saturated, then the column kernel, shifted and saturated; each runs
// along its own axis. Needs no scratch image. dst must not overlap src.
void convolve_separable(ImageView<const std::int16_t> src,
                        ImageView<std::int16_t> dst,
                        const Kernel5& row_kernel,
                        const Kernel5& column_kernel);

// (A * weight_a + B * weight_b) / 65535 per pixel, on the images' bits read as unsigned 16-bit values,
// truncated and saturated to 65535, stored back as 16-bit patterns. Weights run from 0 to 65535.
void blend(ImageView<const std::int16_t> a,
           std::int32_t weight_a,
           ImageView<const std::int16_t> b,
           std::int32_t weight_b,
           ImageView<std::int16_t> dst);

void add(ImageView<const std::int16_t> a, ImageView<const std::int16_t> b, ImageView<std::int16_t> dst);
void subtract(ImageView<const std::int16_t> a, ImageView<const std::int16_t> b, ImageView<std::int16_t> dst);
void multiply(ImageView<const std::int16_t> a, ImageView<const std::int16_t> b, ImageView<std::int16_t> dst);
void square(ImageView<const std::int16_t> src, ImageView<std::int16_t> dst);
// 32F: dst = src * src per pixel, in single precision (NaN stays NaN, overflow gives infinity), the
// same bits on every instruction set. Nothing is written when the two views differ in size or either
// is not an image.
void square(ImageView<const float> src, ImageView<float> dst);
void multiply_by(ImageView<const std::int16_t> src, std::int32_t factor, ImageView<std::int16_t> dst);

// 255 where src >= threshold, else 0. Any threshold above 32767 lets nothing through.
void threshold(ImageView<const std::int16_t> src, std::int32_t threshold, ImageView<std::uint8_t> dst);

void bitwise_and(ImageView<const std::uint8_t> a,
                 ImageView<const std::uint8_t> b,
                 ImageView<std::uint8_t> dst);

} // namespace dravix::imaging
