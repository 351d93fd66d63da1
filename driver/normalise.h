// The conversion of float and 16-bit result images into displayable 8-bit gray.
//
// Min-max normalisation: over the finite values of the region, the smallest maps to 0 and the largest
// to 255, linearly in between, rounded to nearest (halves up). Non-finite pixels (NaN, infinities) map
// to 0 and play no part in the range. A region whose finite values are all equal, or that has none,
// maps to 0 everywhere: there is no contrast to show.
#pragma once

#include "borrowed_view.h"
#include "display_image.h"

#include <cstdint>

namespace dravix::driver {

// A rectangle of a source image: columns [left, left + width), rows [top, top + height).
struct Region {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Writes the normalised region of `source` to `target`, whose size must equal the region's. Returns
// false, writing nothing, when the source has no pixels, the region is empty or not inside the source,
// or the target is empty or of another size.
bool convert_to_display(const FloatView& source, const Region& region, DisplayImage& target);
bool convert_to_display(const ShortView& source, const Region& region, DisplayImage& target);

} // namespace dravix::driver
