// libFuzzer target for the bitmap reader: any bytes must give a clean refusal or a picture within the
// caps, with no read outside the input (AddressSanitizer) and no undefined behaviour (UBSan).
#include "dravix/media/bitmap_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

std::int64_t le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// A run-length encoded file of a few bytes may describe a picture of up to the reader's cap, which it
// then allocates and fills: correct, and covered by the reader's tests, but a few milliseconds each,
// which would starve the search. Such inputs above a million pixels are passed over.
bool large_run_length_picture(const std::uint8_t* data, std::size_t size) {
    if (size < 34 || le32(data + 14) < 40) {
        return false;
    }
    const std::int64_t compression = le32(data + 30);
    const std::int64_t width = le32(data + 18);
    const std::int64_t height = le32(data + 22);
    const auto magnitude = [](std::int64_t v) { return v < 0 ? -v : v; };
    return (compression == 1 || compression == 2) &&
           magnitude(width) * magnitude(height) > (std::int64_t{1} << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravix::media;
    if (large_run_length_picture(data, size)) {
        return 0;
    }
    GrayImage image;
    BitmapStatus status = BitmapStatus::ok;
    const bool ok = read_bitmap(data, size, image, &status);
    if (ok != (status == BitmapStatus::ok) || ok == image.empty()) {
        std::abort();
    }
    if (ok) {
        const auto pixels =
            static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
        if (image.width() <= 0 || image.height() <= 0 || pixels > max_bitmap_pixels) {
            std::abort();
        }
        // Touch every pixel, so that the sanitizers see the whole picture.
        unsigned sum = 0;
        for (std::int32_t y = 0; y < image.height(); ++y) {
            for (std::int32_t x = 0; x < image.width(); ++x) {
                sum += image.row(y)[x];
            }
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
