// Zero-filled pixel memory for GrayImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace dravix::media::detail {

// A block of `bytes` zero bytes, or null when the count does not fit in size_t (32 bits on i686) or
// memory runs out.
inline std::unique_ptr<std::uint8_t[]> zeroed_pixel_block(std::uint64_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max()) {
        return nullptr;
    }
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                               std::uint8_t[static_cast<std::size_t>(bytes)]());
}

} // namespace dravix::media::detail
