#include "image.h"

#include <cstring>
#include <new>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace dravix {

namespace {
// Cache-line alignment: every row-streaming kernel may use aligned vector loads on row 0.
constexpr std::size_t image_alignment = 64;
// Blocks start on a page, so that the offset places the pixels in the page whatever the allocator
// (glibc and Wine's heap put large blocks at different places in their pages).
constexpr std::size_t page_bytes = 4096;
// Blocks of at least this size are fresh pages from the system, which are zero already: creating an
// engine then costs nothing per byte, and a size the system cannot hold is refused at once instead of
// after every page has been touched. Smaller blocks come from the heap and are cleared by hand (a
// bounded cost), because VirtualAlloc reserves a whole 64 KiB granule for any block, however small.
constexpr std::size_t system_block_bytes = 64 * 1024;

// Zeroed pages straight from the system, starting on a page; null when they cannot be had.
void* system_pages(std::size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block != MAP_FAILED ? block : nullptr;
#endif
}

void release_system_pages(void* block, std::size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    VirtualFree(block, 0, MEM_RELEASE);
#else
    munmap(block, bytes);
#endif
}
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
    const bool from_system = bytes + offset >= system_block_bytes;
    void* block = from_system ? system_pages(bytes + offset)
                              : ::operator new (bytes + offset, std::align_val_t{page_bytes}, std::nothrow);
    if (block == nullptr) {
        return false;
    }
    block_ = block;
    data_ = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + offset);
    if (!from_system) {
        std::memset(data_, 0, bytes);
    }
    width_ = width;
    height_ = height;
    return true;
}

template <typename T>
void Image<T>::release() {
    if (block_ != nullptr) {
        // The block's size and kind follow from the image's size and the pixels' offset in it, as
        // allocate chose them.
        const std::size_t offset = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(data_) -
                                                            static_cast<unsigned char*>(block_));
        const std::size_t bytes =
            static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * sizeof(T);
        if (bytes + offset >= system_block_bytes) {
            release_system_pages(block_, bytes + offset);
        } else {
            ::operator delete (block_, std::align_val_t{page_bytes});
        }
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
