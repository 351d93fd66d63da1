// GrayImage: an 8-bit gray image that owns its pixels, stored as one block of `height` rows of exactly
// `width` bytes each, top row first: the layout in which the bitmap reader (bitmap_reader.h) delivers a
// picture, and in which a frame is handed to the component, so there is no gap between rows. Memory
// that runs out is a false return, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dravix::media {

class GrayImage {
  public:
    GrayImage() = default;
    GrayImage(GrayImage&&) noexcept = default;
    GrayImage& operator=(GrayImage&&) noexcept = default;
    GrayImage(const GrayImage&) = delete;
    GrayImage& operator=(const GrayImage&) = delete;

    // Replaces the content with a zero-filled image. Returns false, leaving the image empty, when a
    // side is not positive, the byte count does not fit in size_t, or memory runs out.
    bool allocate(std::int32_t width, std::int32_t height);
    void release();

    bool empty() const { return pixels_ == nullptr; }
    // 0 for an image without pixels.
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    std::uint8_t* data() { return pixels_.get(); }
    const std::uint8_t* data() const { return pixels_.get(); }
    std::uint8_t* row(std::int32_t y) { return data() + static_cast<std::size_t>(y) * row_bytes(); }
    const std::uint8_t* row(std::int32_t y) const {
        return data() + static_cast<std::size_t>(y) * row_bytes();
    }

  private:
    std::size_t row_bytes() const { return static_cast<std::size_t>(width_); }

    std::unique_ptr<std::uint8_t[]> pixels_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

} // namespace dravix::media
