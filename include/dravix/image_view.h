// Image views: how engine images and caller-owned blocks of pixels are described. One channel of
// `height` rows x `width` elements, stored as one contiguous block, row after row from the top row with
// no gap between rows. The component's raw interface lends engine images out in exactly this layout,
// so the layout is part of the contract.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix {

// Largest frame the engine takes, in pixels (16384 x 16384). It keeps every byte count of every image
// within a signed 32-bit range of 4-byte elements, on 32-bit and 64-bit builds alike.
inline constexpr std::int64_t max_image_pixels = std::int64_t{1} << 28;

// A non-owning window onto an engine image (or any block of the same layout). A view of an image that
// does not exist is empty: zero size and null data.
template <typename T>
struct ImageView {
    std::int32_t width = 0;  // columns
    std::int32_t height = 0; // lines
    T* data = nullptr;

    bool empty() const { return data == nullptr; }
    std::size_t pixel_count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    T* row(std::int32_t y) const {
        return data + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    T& at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
    operator ImageView<const T>() const { return {width, height, data}; }
};

// An engine image as its untyped block; empty (null data) when the image does not exist.
struct ImageBlock {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const void* data = nullptr;
};

} // namespace dravix
