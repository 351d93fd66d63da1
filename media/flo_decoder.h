// The .flo reader on bytes in memory (dravix/media/flo_file.h describes the format), apart from the
// file so that the fuzzer can drive it.
#pragma once

#include "dravix/media/flo_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravix::media::detail {

// The tag 202021.25 as stored: the bytes "PIEH".
inline constexpr std::uint32_t flo_tag_bits = 0x48454950;
inline constexpr std::size_t flo_header_bytes = 12;

// Decodes `size` bytes. Throws Error naming `name` for a wrong tag, a size that is not positive or is
// above max_frame_pixels, or a length other than the header and width * height * 8 bytes.
FlowField decode_flo(const std::uint8_t* data, std::size_t size, const std::string& name);

} // namespace dravix::media::detail
