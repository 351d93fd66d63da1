// Frames for the component must be a whole number of 32-bit words wide. A bitmap of another width is
// padded on the right to the next multiple of 4 by repeating its last column, so the added columns
// continue the picture's edge instead of adding a false one; the windows show only the bitmap's own
// columns.
#pragma once

#include <dravix/media/gray_image.h>

#include <cstdint>

namespace dravix::driver {

// The width rounded up to a multiple of 4, or 0 when that does not fit in 32 bits or width is not positive.
std::int32_t padded_width(std::int32_t width);

// Pads `frame` in place as described above; a frame already of such a width is left alone. Returns
// false, leaving the frame unchanged, when it is empty or memory runs out.
bool pad_to_whole_words(media::GrayImage& frame);

// The same rule between caller-owned blocks: copies `height` rows of `width` bytes from `in` into rows
// of padded_width(width) bytes at `out`. `width` is positive and padded_width(width) is not 0.
void pad_rows(const std::uint8_t* in, std::int32_t width, std::int32_t height, std::uint8_t* out);

} // namespace dravix::driver
