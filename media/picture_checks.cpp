/*
 * Preconditions for writing a picture, kept apart from the encoding: one function judges the size,
 * the other the layout of the rows in memory, and both throw an Error that starts with the
 * output's name.
 */
#include "picture_checks.h"

#include "dravix/media/error.h"
#include "dravix/media/frame_source.h"

namespace dravix::media::detail {

void check_picture_size(const std::string& name, const char* what, std::int32_t width, std::int32_t height) {
    // The signs are tested first, as two negative sides would give a positive product. The product
    // is taken in 64 bits: 65536x65536 would wrap to 0 in 32.
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > max_frame_pixels) {
        throw Error(name + ": cannot write a " + std::to_string(width) + "x" + std::to_string(height) + " " +
                    what + " (each side positive, at most " + std::to_string(max_frame_pixels) + " pixels)");
    }
}

void check_picture_rows(const std::string& name,
                        const char* format,
                        std::int32_t width,
                        int channels,
                        const std::uint8_t* data,
                        std::ptrdiff_t row_stride) {
    if (channels != 1 && channels != 3) {
        throw Error(name + ": a " + format + " is written from 1 (gray) or 3 (RGB) channels, not " +
                    std::to_string(channels));
    }
    const std::ptrdiff_t row_bytes = std::ptrdiff_t{width} * channels;
    // Rows may carry padding: at width 100 with 3 channels, strides of 300 and 320 pass and 299 is
    // refused. A negative stride, as used for bottom-up pictures, is refused too.
    if (data == nullptr || row_stride < row_bytes) {
        throw Error(name + ": the picture's rows are missing or shorter than " + std::to_string(row_bytes) +
                    " bytes");
    }
}

} // namespace dravix::media::detail
