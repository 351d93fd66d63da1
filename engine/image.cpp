#include "image.h"

#include <cstring>
#include <new>

namespace dravix {

namespace {
// Cache-line alignment: every row-streaming kernel may use aligned vector loads on row 0.
constexpr std::size_t image_alignment = 64;
} // namespace

template <typename T>
bool Image<T>::allocate(std::int32_t width, std::int32_t height) {
    release();
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Widened before multiplying: both factors may be near INT32_MAX.
    const std::int64_t pixels = std::int64_t{width} * std::int64_t{height};
    if (pixels > max_image_pixels) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(pixels) * sizeof(T);
    void* block = ::operator new (bytes, std::align_val_t{image_alignment}, std::nothrow);
    if (block == nullptr) {
        return false;
    }
    std::memset(block, 0, bytes);
    data_ = static_cast<T*>(block);
    width_ = width;
    height_ = height;
    return true;
}

template <typename T>
void Image<T>::release() {
    if (data_ != nullptr) {
        ::operator delete (data_, std::align_val_t{image_alignment});
    }
    data_ = nullptr;
    width_ = 0;
    height_ = 0;
}

template class Image<std::uint8_t>;
template class Image<std::int16_t>;
template class Image<float>;

} // namespace dravix
