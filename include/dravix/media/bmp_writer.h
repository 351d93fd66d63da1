// Pictures out as BMP, for builds and users without PNG: 8-bit gray with a gray palette, or 24-bit
// RGB, bottom-up rows padded to whole 32-bit words, the 40-byte header, no compression: what every
// bitmap reader (this library's own, bitmap_reader.h, included) reads.
//
// Written as the PNG writers write (png_writer.h): to a temporary file beside the target, renamed
// into place once complete; on any error the temporary is removed and Error is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dravix::media {

// `channels` 1 for gray or 3 for RGB (red, green, blue bytes). Row y starts at data + y * row_stride;
// row_stride is at least width * channels.
void write_bmp(const std::filesystem::path& path,
               std::int32_t width,
               std::int32_t height,
               int channels,
               const std::uint8_t* data,
               std::ptrdiff_t row_stride);

// A float image as 8-bit gray, scaled as write_scaled_gray_png scales it.
void write_scaled_gray_bmp(const std::filesystem::path& path,
                           std::int32_t width,
                           std::int32_t height,
                           const float* values,
                           float max_value);

} // namespace dravix::media
