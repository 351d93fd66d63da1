// Engine images: the owner of one image's pixels, in the layout of ImageView (dravix/image_view.h).
#pragma once

#include <dravix/image_view.h>

#include <cstddef>
#include <cstdint>

namespace dravix {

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
