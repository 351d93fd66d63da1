// Bitwise operations on 8U images.
#include "imaging.h"

#include <cstddef>

namespace dravix::imaging {

// Combines two 8-bit images bit by bit over dst's pixel count: 255 keeps the other image's byte, 0
// clears it.
void bitwise_and(ImageView<const std::uint8_t> a,
                 ImageView<const std::uint8_t> b,
                 ImageView<std::uint8_t> dst) {
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        dst.data[i] = static_cast<std::uint8_t>(a.data[i] & b.data[i]);
    }
}

} // namespace dravix::imaging
