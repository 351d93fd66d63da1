// libFuzzer target for the bitmap reader: any bytes must give a clean refusal or a picture within the
// caps, with no read outside the input (AddressSanitizer) and no undefined behaviour (UBSan).
#include "bitmap_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravix::driver;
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
