// The frame descriptor: how a caller's block of 8-bit gray pixels reaches the engine without a copy.
#pragma once

#include <dravix/export.h>

#include <cstdint>

namespace dravix {

struct FrameDescriptor {
    std::int32_t channels = 1;            // always one: gray
    std::int32_t width = 0;               // pixels per row
    std::int32_t height = 0;              // rows, from the top row down
    std::int64_t row_stride = 0;          // bytes from one row to the next, at least width
    std::int64_t total_size = 0;          // bytes of the block: row_stride x height will do
    const std::uint8_t* pixels = nullptr; // borrowed for the duration of one call; never kept
};

// A descriptor around rows `row_stride` bytes apart (row_stride >= width; rows of exactly `width`
// bytes, as numpy arrays and decoded video frames hold them, are row_stride == width). Allocates
// nothing and copies nothing; a stride or height whose block overflows gives a size the engine refuses.
DRAVIX_API FrameDescriptor describe_frame(std::int32_t width,
                                          std::int32_t height,
                                          std::int64_t row_stride,
                                          const std::uint8_t* pixels);

} // namespace dravix
