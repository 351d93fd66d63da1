// Pointwise arithmetic: on 16S images sum, difference, product, square and product with a constant,
// each computed in 64 bits and saturated to the 16-bit range; on 32F images the square.
#include "imaging.h"
#include "moment_kernels.h"
#include "moments_detail.h"
#include "saturate.h"

#include <cstddef>

namespace dravix::imaging {

void add(ImageView<const std::int16_t> a, ImageView<const std::int16_t> b, ImageView<std::int16_t> dst) {
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = saturate_int16(widen_sample(a.data[i]) + widen_sample(b.data[i]));
    }
}

void subtract(ImageView<const std::int16_t> a, ImageView<const std::int16_t> b, ImageView<std::int16_t> dst) {
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = saturate_int16(widen_sample(a.data[i]) - widen_sample(b.data[i]));
    }
}

void multiply(ImageView<const std::int16_t> a, ImageView<const std::int16_t> b, ImageView<std::int16_t> dst) {
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = saturate_int16(widen_sample(a.data[i]) * widen_sample(b.data[i]));
    }
}

void square(ImageView<const std::int16_t> src, ImageView<std::int16_t> dst) {
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = saturate_int16(widen_sample(src.data[i]) * widen_sample(src.data[i]));
    }
}

void square(ImageView<const float> src, ImageView<float> dst) {
    if (src.width != dst.width || src.height != dst.height || !detail::is_image(src) ||
        !detail::is_image(ImageView<const float>(dst))) {
        return;
    }
    // One rounded product per pixel: every instruction set gives the same bits.
    const auto square_row = moment_kernels(best_simd_level()).square_row;
    for (std::int32_t y = 0; y < src.height; ++y) {
        square_row(src.row(y), dst.row(y), src.width);
    }
}

void multiply_by(ImageView<const std::int16_t> src, std::int32_t factor, ImageView<std::int16_t> dst) {
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        // 16 bits times 32 bits fits in 48.
        dst.data[i] = saturate_int16(widen_sample(src.data[i]) * std::int64_t{factor});
    }
}

} // namespace dravix::imaging
