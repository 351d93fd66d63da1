// The frame descriptor: how a caller's block of 8-bit gray pixels reaches the engine without a copy.
#pragma once

#include <cstdint>

namespace dravix {

struct FrameDescriptor {
    std::int32_t channels = 1;   // always one: gray
    std::int32_t width = 0;      // pixels per row
    std::int32_t height = 0;     // rows, from the top row down
    std::int64_t row_stride = 0; // bytes from one row to the next: width rounded up to a multiple of 4
    std::int64_t total_size = 0; // row_stride x height
    const std::uint8_t* pixels = nullptr; // borrowed for the duration of one call; never kept
};

// Fills a descriptor around the caller's pixels. Allocates nothing and copies nothing.
FrameDescriptor describe_frame(std::int32_t width, std::int32_t height, const std::uint8_t* pixels);

} // namespace dravix
