#include "frame_padding.h"

#include <cstring>
#include <limits>
#include <utility>

namespace dravix::driver {

std::int32_t padded_width(std::int32_t width) {
    if (width <= 0 || width > std::numeric_limits<std::int32_t>::max() - 3) {
        return 0;
    }
    return (width + 3) / 4 * 4;
}

bool pad_to_whole_words(GrayImage& frame) {
    if (frame.empty()) {
        return false;
    }
    const std::int32_t width = frame.width();
    const std::int32_t wide = padded_width(width);
    if (wide == width) {
        return true;
    }
    GrayImage padded;
    if (wide == 0 || !padded.allocate(wide, frame.height())) {
        return false;
    }
    for (std::int32_t y = 0; y < frame.height(); ++y) {
        const std::uint8_t* in = frame.row(y);
        std::uint8_t* out = padded.row(y);
        std::memcpy(out, in, static_cast<std::size_t>(width));
        std::memset(out + width, in[width - 1], static_cast<std::size_t>(wide - width));
    }
    frame = std::move(padded);
    return true;
}

} // namespace dravix::driver
