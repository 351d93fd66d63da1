// 16S to 8U threshold: 255 where the source reaches the threshold, else 0.
#include "imaging.h"

#include <cstddef>

namespace dravix::imaging {

void threshold(ImageView<const std::int16_t> src, std::int32_t threshold, ImageView<std::uint8_t> dst) {
    // Compared in 32 bits, so a threshold above 32767 lets no 16-bit value through.
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = std::int32_t{src.data[i]} >= threshold ? std::uint8_t{255} : std::uint8_t{0};
    }
}

} // namespace dravix::imaging
