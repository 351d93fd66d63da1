#include "image.h"

#include <cstring>
#include <new>

namespace dravix {

namespace {
// Cache-line alignment: every row-streaming kernel may use aligned vector loads on row 0.
constexpr std::size_t image_alignment = 64;
// Blocks start on a page, so that the offset places the pixels in the page whatever the allocator
// (glibc and Wine's heap put large blocks at different places in their pages).
constexpr std::size_t page_bytes = 4096;
} // namespace

template <typename T>
bool Image<T>::allocate(std::int32_t width, std::int32_t height, std::size_t offset) {
    release();
    if (width <= 0 || height <= 0 || offset % image_alignment != 0 || offset >= page_bytes) {
        return false;
    }
    // Widened before multiplying: both factors may be near INT32_MAX.
    const std::int64_t pixels = std::int64_t{width} * std::int64_t{height};
    if (pixels > max_image_pixels) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(pixels) * sizeof(T);
    void* block = ::operator new (bytes + offset, std::align_val_t{page_bytes}, std::nothrow);
    if (block == nullptr) {
        return false;
    }
    block_ = block;
    data_ = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + offset);
    std::memset(data_, 0, bytes);
    width_ = width;
    height_ = height;
    return true;
}

template <typename T>
void Image<T>::release() {
    if (block_ != nullptr) {
        ::operator delete (block_, std::align_val_t{page_bytes});
    }
    block_ = nullptr;
    data_ = nullptr;
    width_ = 0;
    height_ = 0;
}

template class Image<std::uint8_t>;
template class Image<std::int16_t>;
template class Image<float>;

} // namespace dravix
