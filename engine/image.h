// Engine images: one channel of `height` rows x `width` elements, stored as one contiguous block,
// row after row from the top row with no gap between rows. The raw interface of the component lends
// these blocks out unchanged, so the layout is part of the contract.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix {

// Largest frame the engine takes, in pixels (16384 x 16384). It keeps every byte count of every image
// within a signed 32-bit range of 4-byte elements, on 32-bit and 64-bit builds alike.
inline constexpr std::int64_t max_image_pixels = std::int64_t{1} << 28;

// A non-owning window onto an engine image (or any block of the same layout).
template <typename T>
struct ImageView {
    std::int32_t width = 0;  // columns
    std::int32_t height = 0; // lines
    T* data = nullptr;

    std::size_t pixel_count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    T* row(std::int32_t y) const {
        return data + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    T& at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
    operator ImageView<const T>() const { return {width, height, data}; }
};

// Owns the pixels of one image: aligned for vector loads, zero-filled when allocated.
template <typename T>
class Image {
  public:
    Image() = default;
    ~Image() { release(); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Returns false, holding nothing, when the size is not positive, exceeds max_image_pixels or
    // cannot be allocated. The pixels start `offset` bytes (a multiple of 64, below 4096) past the
    // start of a page: images written side by side then do not all start at the same place in a page, where
    // their rows would compete for the same cache sets.
    bool allocate(std::int32_t width, std::int32_t height, std::size_t offset = 0);
    void release();

    bool allocated() const { return data_ != nullptr; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    ImageView<T> view() { return {width_, height_, data_}; }
    ImageView<const T> view() const { return {width_, height_, data_}; }

  private:
    T* data_ = nullptr;
    void* block_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

using Image8u = Image<std::uint8_t>;
using Image16s = Image<std::int16_t>;
using Image32f = Image<float>;

extern template class Image<std::uint8_t>;
extern template class Image<std::int16_t>;
extern template class Image<float>;

} // namespace dravix
