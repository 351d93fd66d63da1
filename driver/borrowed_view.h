// BorrowedView: a one-band image over memory that belongs to someone else (here, the component's result
// buffers). It never reads the pixels on its own account and never frees them; the owner must keep the
// memory alive for as long as the view is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix::driver {

template <typename T>
class BorrowedView {
  public:
    BorrowedView() = default;
    // `pixels` holds `height` rows of exactly `width` elements, top row first, with no gap.
    BorrowedView(std::int32_t width, std::int32_t height, const T* pixels)
        : width_(width), height_(height), pixels_(pixels) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    const T* data() const { return pixels_; }
    const T* row(std::int32_t y) const {
        return pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }

  private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    const T* pixels_ = nullptr;
};

using FloatView = BorrowedView<float>;
using ShortView = BorrowedView<std::int16_t>;

} // namespace dravix::driver
