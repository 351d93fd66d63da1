// Pictures out as PNG, through libspng.
//
// Like every file writer of this library, these write to a temporary file in the target's folder and
// rename it into place only once it is complete and flushed to disk; on any error (a full disk
// included) the temporary is removed, an existing file of that name is left as it was, and Error is
// thrown. A path naming an existing device or pipe (/dev/stdout) is written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dravix::media {

// Writes an 8-bit PNG: `channels` 1 for gray or 3 for RGB (red, green, blue bytes). Row y starts at
// data + y * row_stride; row_stride is at least width * channels.
void write_png(const std::filesystem::path& path,
               std::int32_t width,
               std::int32_t height,
               int channels,
               const std::uint8_t* data,
               std::ptrdiff_t row_stride);

// Writes a float image (a flow magnitude, say) as an 8-bit gray PNG: 0 and below are black, max_value
// and above are white, values between scale linearly, rounded to nearest; NaN is black. `values` holds
// width * height floats, rows contiguous, top row first. max_value must be positive and finite.
void write_scaled_gray_png(const std::filesystem::path& path,
                           std::int32_t width,
                           std::int32_t height,
                           const float* values,
                           float max_value);

} // namespace dravix::media
