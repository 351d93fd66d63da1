// The PNG reader, on libspng: any colour type and bit depth to 8-bit gray by the rules of gray_rules.h
// (1-, 2- and 4-bit gray is stretched to 0..255 by libspng; 16-bit samples are rounded to 8 bits
// before the luma weights; alpha and transparency are ignored; gamma is not applied).
#pragma once

#include "dravix/media/frame_source.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace dravix::media::detail {

// True when the bytes start with the eight-byte PNG signature. (Inline: builds without libspng tell
// PNG files by it too, to refuse them by name.)
inline bool looks_like_png(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

// Decodes `size` bytes into frame (width, height, pixels). Throws Error naming `name`; `frame` is then
// left as it was.
void decode_png(const std::uint8_t* data, std::size_t size, const std::string& name, GrayFrame& frame);

} // namespace dravix::media::detail
