#include "display_image.h"

#include <limits>
#include <new>
#include <utility>

namespace dravix::driver {

bool DisplayImage::allocate(std::int32_t width, std::int32_t height) {
    pixels_.reset();
    width_ = 0;
    height_ = 0;
    stride_ = 0;
    if (width <= 0 || height <= 0) {
        return false;
    }
    // 64-bit: rounding INT32_MAX up and the product must not wrap.
    const std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(width)} + 3) / 4 * 4;
    const std::uint64_t bytes = stride * static_cast<std::uint32_t>(height);
    // The count may not fit in size_t (32 bits on i686); memory may run out.
    if (bytes > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]());
    if (!block) {
        return false;
    }
    pixels_ = std::move(block);
    width_ = width;
    height_ = height;
    stride_ = static_cast<std::size_t>(stride);
    return true;
}

} // namespace dravix::driver
