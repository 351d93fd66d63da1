/*
 * Sizes and allocates the zeroed pixel block; the fields are set only after the block exists, so a
 * failed call leaves an empty 0 x 0 image.
 */
#include "display_image.h"

#include "pixel_block.h"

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
    // A 5 x 3 image has stride 8 and takes 24 bytes.
    std::unique_ptr<std::uint8_t[]> block = zeroed_pixel_block(stride * static_cast<std::uint32_t>(height));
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
