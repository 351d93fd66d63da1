/*
 * Rounds a frame's width up to a multiple of 4 and rebuilds the rows in a second image, which
 * replaces the frame only once filled, so a failure midway costs nothing.
 */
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

bool pad_to_whole_words(media::GrayImage& frame) {
    // Needed before the width comparison: a width of 0 equals padded_width(0) and would return
    // true.
    if (frame.empty()) {
        return false;
    }
    const std::int32_t width = frame.width();
    const std::int32_t wide = padded_width(width);
    if (wide == width) {
        return true;
    }
    media::GrayImage padded;
    if (wide == 0 || !padded.allocate(wide, frame.height())) {
        return false;
    }
    pad_rows(frame.data(), width, frame.height(), padded.data());
    frame = std::move(padded);
    return true;
}

void pad_rows(const std::uint8_t* in, std::int32_t width, std::int32_t height, std::uint8_t* out) {
    const auto narrow = static_cast<std::size_t>(width);
    const auto wide = static_cast<std::size_t>(padded_width(width));
    for (std::int32_t y = 0; y < height; ++y, in += narrow, out += wide) {
        std::memcpy(out, in, narrow);
        // Width 5 gives wide 8, so in[4] is written three times.
        std::memset(out + narrow, in[narrow - 1], wide - narrow);
    }
}

} // namespace dravix::driver
