/*
 * Turns a BMP, PNG or PGM file into a gray frame, picking the decoder by the file's first bytes
 * and not by its extension. The probe and the reader share the same signature tests, but the probe
 * looks no further, so a file it accepts can still be refused on reading.
 */
#include "image_file.h"

#include "dravix/media/bitmap_reader.h"
#include "dravix/media/error.h"
#include "dravix/media/gray_image.h"
#include "dravix/media/sources.h"
#include "file_bytes.h"
#include "pgm_decoder.h"
#include "png_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace dravix::media {
namespace detail {
namespace {

void read_bitmap_frame(const std::filesystem::path& path, GrayFrame& frame) {
    GrayImage image;
    BitmapStatus status = BitmapStatus::ok;
    if (!read_bitmap_file(path.string().c_str(), image, &status)) {
        throw Error(path.string() + ": BMP file refused: " + describe(status));
    }
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, which overflows a 32-bit int.
    const auto count = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
    frame.pixels.assign(image.data(), image.data() + count);
    frame.width = image.width();
    frame.height = image.height();
}

bool looks_like_bitmap(const std::vector<std::uint8_t>& start) {
    return start.size() >= 2 && start[0] == 'B' && start[1] == 'M';
}

} // namespace

void read_image_file(const std::filesystem::path& path, GrayFrame& frame) {
    const std::string name = path.string();
    // Eight bytes hold the whole PNG signature; BMP needs two and PGM three.
    const std::vector<std::uint8_t> start = read_file_start(path, 8);
    if (start.empty()) {
        throw Error(name + ": is empty");
    }
    if (looks_like_bitmap(start)) {
        read_bitmap_frame(path, frame);
        return;
    }
    if (looks_like_png(start.data(), start.size())) {
#ifdef DRAVIX_MEDIA_PNG
        const std::vector<std::uint8_t> bytes = read_file_bytes(path);
        decode_png(bytes.data(), bytes.size(), name, frame);
        return;
#else
        throw Error(name + ": is a PNG image, which this build does not read (it has no libspng)");
#endif
    }
    if (looks_like_pgm(start.data(), start.size())) {
        const std::vector<std::uint8_t> bytes = read_file_bytes(path);
        decode_pgm(bytes.data(), bytes.size(), name, frame);
        return;
    }
    throw Error(name + ": is not a BMP, PNG or PGM image (unknown first bytes)");
}

} // namespace detail

// A file that cannot be read counts as not an image. Only Error is caught, so other exceptions
// still reach the caller.
bool looks_like_image_file(const std::filesystem::path& path) {
    try {
        const std::vector<std::uint8_t> start = detail::read_file_start(path, 8);
        return detail::looks_like_bitmap(start) || detail::looks_like_png(start.data(), start.size()) ||
               detail::looks_like_pgm(start.data(), start.size());
    } catch (const Error&) {
        return false;
    }
}

GrayFrame read_gray_image(const std::filesystem::path& path) {
    GrayFrame frame;
    detail::read_image_file(path, frame);
    frame.index = 0;
    // A still image has no time. NaN compares unequal even to itself, so test for it with
    // std::isnan.
    frame.timestamp = std::numeric_limits<double>::quiet_NaN();
    frame.name = path.string();
    return frame;
}

} // namespace dravix::media
