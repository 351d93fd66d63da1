/*
 * Writes 8-bit gray or RGB pictures as uncompressed BMP files. The headers, and for gray a
 * 256-entry palette, are built in memory with the little-endian put helpers and written first; the
 * rows follow from the bottom up, each through one padded buffer. The output file is committed
 * only after the last row. Float images are first scaled to 8-bit gray and then take the same
 * path.
 */
#include "dravix/media/bmp_writer.h"

#include "dravix/media/error.h"
#include "dravix/media/frame_source.h"
#include "output_file.h"
#include "picture_checks.h"
#include "scaled_gray.h"

#include <string>
#include <vector>

namespace dravix::media {
namespace {

constexpr std::uint32_t file_header_bytes = 14;
constexpr std::uint32_t info_header_bytes = 40;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}

} // namespace

void write_bmp(const std::filesystem::path& path,
               std::int32_t width,
               std::int32_t height,
               int channels,
               const std::uint8_t* data,
               std::ptrdiff_t row_stride) {
    const std::string name = path.string();
    // Both checks come before the 32-bit size arithmetic and before the output file is opened.
    detail::check_picture_size(name, "picture", width, height);
    detail::check_picture_rows(name, "BMP", width, channels, data, row_stride);
    const std::ptrdiff_t row_bytes = std::ptrdiff_t{width} * channels;
    // Sizes in 32 bits: the largest picture, 2^26 pixels of 3 bytes and their padding, fits.
    const auto padded_row = static_cast<std::uint32_t>((row_bytes + 3) / 4 * 4);
    // Gray pixels are palette indices, so their data starts at 14 + 40 + 1024 = 1078; RGB needs no
    // palette and starts at 54.
    const std::uint32_t palette_bytes = channels == 1 ? 256 * 4 : 0;
    const std::uint32_t pixel_offset = file_header_bytes + info_header_bytes + palette_bytes;
    // Counts the padding: at width 5, an RGB row of 15 bytes takes 16, so 10 rows make 160.
    const std::uint32_t image_bytes = padded_row * static_cast<std::uint32_t>(height);

    std::vector<std::uint8_t> head;
    head.reserve(pixel_offset);
    head.push_back('B');
    head.push_back('M');
    put32(head, pixel_offset + image_bytes);
    put32(head, 0); // reserved
    put32(head, pixel_offset);
    put32(head, info_header_bytes);
    put32(head, static_cast<std::uint32_t>(width));
    put32(head, static_cast<std::uint32_t>(height)); // positive: bottom-up
    put16(head, 1);                                  // planes
    put16(head, static_cast<std::uint32_t>(8 * channels));
    put32(head, 0); // no compression
    put32(head, image_bytes);
    put32(head, 2835); // 72 dots per inch, as pixels per metre
    put32(head, 2835);
    put32(head, channels == 1 ? 256 : 0); // colours used
    put32(head, 0);                       // all important
    for (std::uint32_t i = 0; channels == 1 && i < 256; ++i) {
        put32(head, i * 0x010101u); // blue, green, red, 0: gray i
    }

    detail::OutputFile file(path);
    file.write(head.data(), head.size());
    // Zeroed once and reused: each row overwrites only its row_bytes pixel bytes, so the padding
    // at the end stays zero.
    std::vector<std::uint8_t> row(padded_row, 0);
    for (std::int32_t y = height - 1; y >= 0; --y) {
        // row_stride steps through the caller's memory and may exceed row_bytes; it has no bearing
        // on the file's own padding.
        const std::uint8_t* in = data + std::ptrdiff_t{y} * row_stride;
        if (channels == 1) {
            std::copy(in, in + width, row.begin());
        } else {
            // The file holds blue, green, red.
            for (std::int32_t x = 0; x < width; ++x) {
                row[static_cast<std::size_t>(3 * x)] = in[3 * x + 2];
                row[static_cast<std::size_t>(3 * x + 1)] = in[3 * x + 1];
                row[static_cast<std::size_t>(3 * x + 2)] = in[3 * x];
            }
        }
        file.write(row.data(), row.size());
    }
    // Last, so that an exception from a write leaves the function before the commit.
    file.commit();
}

void write_scaled_gray_bmp(const std::filesystem::path& path,
                           std::int32_t width,
                           std::int32_t height,
                           const float* values,
                           float max_value) {
    const std::string name = path.string();
    const std::vector<std::uint8_t> gray = detail::scaled_gray(name, width, height, values, max_value);
    // The scaled copy has no gaps between rows, hence a stride of width.
    write_bmp(path, width, height, 1, gray.data(), width);
}

} // namespace dravix::media
