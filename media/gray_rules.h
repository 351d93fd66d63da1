// The two rules by which every reader of this library turns samples into 8-bit gray (see
// dravix/media/sources.h): one place, so that PNG, PGM and video agree with the bitmap reader.
#pragma once

#include "gray_from_rgb.h"

#include <cstdint>

namespace dravix::media::detail {

// The bitmap reader's weights (gray_from_rgb.h).
inline std::uint8_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return gray_from_rgb(r, g, b);
}

// A sample of 0..maxval (1 <= maxval <= 65535) scaled to 0..255, rounded to nearest. The product
// fits in 32 bits: 65535 * 255 + 32767 < 2^24.
inline std::uint8_t scale_to_8_bits(std::uint32_t sample, std::uint32_t maxval) {
    return static_cast<std::uint8_t>((sample * 255 + maxval / 2) / maxval);
}

} // namespace dravix::media::detail
