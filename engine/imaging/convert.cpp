// Depth conversion and copy.
#include "imaging.h"

#include <cstddef>

namespace dravix::imaging {

// Fills 16-bit images from 8-bit rows or from another 16-bit image, with dst alone setting how
// much is read.
void widen(const std::uint8_t* src, std::int64_t stride, ImageView<std::int16_t> dst) {
    for (std::int32_t y = 0; y < dst.height; ++y) {
        // The 64-bit stride keeps this product from wrapping at 32 bits.
        const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(stride * y);
        std::int16_t* out = dst.row(y);
        for (std::int32_t x = 0; x < dst.width; ++x) {
            out[x] = static_cast<std::int16_t>(in[x]);
        }
    }
}

void copy(ImageView<const std::int16_t> src, ImageView<std::int16_t> dst) {
    const std::size_t count = dst.pixel_count();
    // One flat index serves both views, so src needs at least dst's pixel count.
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = src.data[i];
    }
}

} // namespace dravix::imaging
