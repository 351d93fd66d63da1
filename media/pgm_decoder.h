// The PGM reader: binary (P5) and ASCII (P2) gray maps with maxval 1..65535, comments allowed where
// the format allows whitespace. Samples are scaled to 8 bits (gray_rules.h). Bytes after the first
// image are ignored, as a file may hold several.
//
// Refused with a reason naming the file: another magic, a header that ends early or holds anything
// but decimal numbers, a zero side, a maxval outside 1..65535, a picture above max_frame_pixels, a
// maxval not followed by one whitespace character (P5), a raster that ends early, a sample above
// maxval.
#pragma once

#include "dravix/media/frame_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravix::media::detail {

// True when the bytes start like a PGM file ("P2" or "P5" and a whitespace character).
bool looks_like_pgm(const std::uint8_t* data, std::size_t size);

// Decodes `size` bytes into frame (width, height, pixels; nothing else is set). `name` is used in
// messages. Throws Error; `frame` is then left as it was.
void decode_pgm(const std::uint8_t* data, std::size_t size, const std::string& name, GrayFrame& frame);

} // namespace dravix::media::detail
