/*
 * Gives a gray image its zero-filled pixels; the sides are set only once the block exists, so a
 * failed allocation leaves an empty 0 x 0 image.
 */
#include "dravix/media/gray_image.h"

#include "pixel_block.h"

#include <utility>

namespace dravix::media {

bool GrayImage::allocate(std::int32_t width, std::int32_t height) {
    // The old block goes first, so even a refused size empties the image.
    release();
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Widened first: both sides may be near INT32_MAX.
    std::unique_ptr<std::uint8_t[]> block = detail::zeroed_pixel_block(
        std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height));
    if (!block) {
        return false;
    }
    pixels_ = std::move(block);
    width_ = width;
    height_ = height;
    return true;
}

void GrayImage::release() {
    pixels_.reset();
    width_ = 0;
    height_ = 0;
}

} // namespace dravix::media
