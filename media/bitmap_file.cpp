// Reading a bitmap file whole, within a size cap, then decoding it.
#include "dravix/media/bitmap_reader.h"

#include <cstdio>
#include <memory>
#include <new>

namespace dravix::media {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

BitmapStatus read_whole_file(const char* path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size) {
    std::unique_ptr<std::FILE, FileCloser> file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        return BitmapStatus::cannot_read_file;
    }
    // ftell is 32-bit on Windows; the cap is far below 2 GiB, so a longer file fails either way.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return BitmapStatus::cannot_read_file;
    }
    const long length = std::ftell(file.get());
    if (length < 0 || static_cast<std::uint64_t>(length) > max_bitmap_file_bytes ||
        std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return BitmapStatus::cannot_read_file;
    }
    size = static_cast<std::size_t>(length);
    bytes.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!bytes) {
        return BitmapStatus::out_of_memory;
    }
    if (std::fread(bytes.get(), 1, size, file.get()) != size) {
        return BitmapStatus::cannot_read_file;
    }
    return BitmapStatus::ok;
}

} // namespace

bool read_bitmap_file(const char* path, GrayImage& image, BitmapStatus* status) {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    const BitmapStatus result = read_whole_file(path, bytes, size);
    if (result != BitmapStatus::ok) {
        if (status != nullptr) {
            *status = result;
        }
        return false;
    }
    return read_bitmap(bytes.get(), size, image, status);
}

} // namespace dravix::media
