// The arguments every picture and flow-field writer of this library checks before it opens a file:
// one size rule and one row rule, with the same messages whatever the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravix::media::detail {

// Throws Error naming `name` unless both sides are positive and the picture holds at most
// max_frame_pixels pixels. `what` says what is written: "picture", "flow field".
void check_picture_size(const std::string& name, const char* what, std::int32_t width, std::int32_t height);

// Throws Error naming `name` unless `channels` is 1 (gray) or 3 (RGB) and the rows are there and
// at least width * channels bytes apart. `format` names the file format: "BMP", "PNG".
void check_picture_rows(const std::string& name,
                        const char* format,
                        std::int32_t width,
                        int channels,
                        const std::uint8_t* data,
                        std::ptrdiff_t row_stride);

} // namespace dravix::media::detail
