// The one rule by which colour becomes 8-bit gray, for the bitmap reader and every other reader that
// meets colour.
#pragma once

#include <cstdint>

namespace dravix::media::detail {

// gray = (77 R + 150 G + 29 B + 128) >> 8. The weights sum to 256, so the result never exceeds 255 and
// R = G = B gives that value back exactly.
inline std::uint8_t gray_from_rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

} // namespace dravix::media::detail
