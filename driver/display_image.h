// DisplayImage: an 8-bit gray image that owns its pixels and is laid out for the screen: rows start on
// 4-byte boundaries, as a device-independent bitmap requires, so a window can blit it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dravix::driver {

class DisplayImage {
  public:
    DisplayImage() = default;
    DisplayImage(const DisplayImage&) = delete;
    DisplayImage& operator=(const DisplayImage&) = delete;

    // Replaces the content with a zero-filled image. Returns false, leaving the image empty, when a
    // side is not positive, the byte count does not fit in size_t, or memory runs out.
    bool allocate(std::int32_t width, std::int32_t height);

    bool empty() const { return pixels_ == nullptr; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // Bytes from one row to the next: width rounded up to a multiple of 4.
    std::size_t stride() const { return stride_; }

    std::uint8_t* row(std::int32_t y) { return pixels_.get() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* row(std::int32_t y) const {
        return pixels_.get() + static_cast<std::size_t>(y) * stride_;
    }
    const std::uint8_t* data() const { return pixels_.get(); }

  private:
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t stride_ = 0;
};

} // namespace dravix::driver
