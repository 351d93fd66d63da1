// Convolution with a 5-tap kernel along one axis, and the separable row-then-column pass.
// Neighbours past an edge read the edge pixel (replicate border) on all four sides.
#include "imaging.h"
#include "saturate.h"

namespace dravix::imaging {

namespace {

// The replicate border: a coordinate past an edge reads the edge pixel.
std::int32_t clamp_coordinate(std::int64_t p, std::int32_t size) {
    if (p < 0) {
        return 0;
    }
    if (p >= size) {
        return size - 1;
    }
    return static_cast<std::int32_t>(p);
}

// The kernel's value at (x, y), summed in 64 bits, shifted and saturated. Tap j meets the pixel
// 2 - j places further along the kernel's axis.
std::int16_t
kernel_at(ImageView<const std::int16_t> src, const Kernel5& kernel, std::int32_t x, std::int32_t y) {
    std::int64_t sum = 0;
    for (std::int32_t j = 0; j < 5; ++j) {
        const std::int64_t offset = 2 - j;
        const std::int32_t sx = kernel.axis == Axis::rows ? clamp_coordinate(x + offset, src.width) : x;
        const std::int32_t sy = kernel.axis == Axis::columns ? clamp_coordinate(y + offset, src.height) : y;
        sum += std::int64_t{kernel.taps[static_cast<std::size_t>(j)]} * widen_sample(src.at(sx, sy));
    }
    return saturate_int16(shift_right_floor(sum, kernel.shift));
}

} // namespace

void convolve(ImageView<const std::int16_t> src, ImageView<std::int16_t> dst, const Kernel5& kernel) {
    for (std::int32_t y = 0; y < dst.height; ++y) {
        for (std::int32_t x = 0; x < dst.width; ++x) {
            dst.at(x, y) = kernel_at(src, kernel, x, y);
        }
    }
}

void convolve_separable(ImageView<const std::int16_t> src,
                        ImageView<std::int16_t> dst,
                        const Kernel5& row_kernel,
                        const Kernel5& column_kernel) {
    // The second kernel runs over the first pass's results at the five places it reaches. Recomputing
    // the first pass there, instead of keeping it in an intermediate image, needs no scratch memory and
    // gives exactly the two-pass result: each pass shifts and saturates on its own.
    for (std::int32_t y = 0; y < dst.height; ++y) {
        for (std::int32_t x = 0; x < dst.width; ++x) {
            std::int64_t sum = 0;
            for (std::int32_t j = 0; j < 5; ++j) {
                const std::int64_t offset = 2 - j;
                const bool along_rows = column_kernel.axis == Axis::rows;
                const std::int32_t sx = along_rows ? clamp_coordinate(x + offset, src.width) : x;
                const std::int32_t sy = along_rows ? y : clamp_coordinate(y + offset, src.height);
                const std::int16_t first_pass = kernel_at(src, row_kernel, sx, sy);
                sum +=
                    std::int64_t{column_kernel.taps[static_cast<std::size_t>(j)]} * widen_sample(first_pass);
            }
            dst.at(x, y) = saturate_int16(shift_right_floor(sum, column_kernel.shift));
        }
    }
}

} // namespace dravix::imaging
