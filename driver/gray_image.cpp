/*
 * Keeps a zero-filled pixel block and its dimensions in step: the old block goes first, and the
 * new size is recorded only once its memory exists, so a failed allocation leaves an empty image.
 */
#include "gray_image.h"

#include <cstring>
#include <limits>
#include <new>

namespace dravix::driver {

bool GrayImage::allocate(std::int32_t width, std::int32_t height) {
    release();
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Widened first: both sides may be near INT32_MAX, and size_t is 32 bits on i686.
    const std::uint64_t bytes =
        std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
    // With a 32-bit size_t, 65536 x 65536 gives 2^32 and is refused instead of wrapping to 0.
    if (bytes > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
    if (!block) {
        return false;
    }
    std::memset(block.get(), 0, static_cast<std::size_t>(bytes));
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

std::size_t GrayImage::byte_count() const {
    return row_bytes() * static_cast<std::size_t>(height_);
}

} // namespace dravix::driver
