/*
 * Pads a plane by repeating its edge pixels, or zeroes it, whole or in bands of rows that depend
 * on no other band.
 */
#include "plane.h"

#include <algorithm>
#include <cstring>

namespace dravix::dense {

void fill_border(const Plane& p) {
    fill_border(p, 0, p.height);
}

void fill_border(const Plane& p, std::int32_t first, std::int32_t end) {
    // Counts up to the end of the stride, so the padding that rounds a row up is filled too.
    const std::ptrdiff_t right = p.stride - plane_border - p.width;
    for (std::int32_t y = first; y < end; ++y) {
        float* row = p.row(y);
        std::fill(row - plane_border, row, row[0]);
        std::fill(row + p.width, row + p.width + right, row[p.width - 1]);
    }
    const std::size_t bytes = static_cast<std::size_t>(p.stride) * sizeof(float);
    // Must follow the side fill: copying the whole stride then gives the corners the corner
    // pixels' values.
    for (std::int32_t y = 1; y <= plane_border; ++y) {
        if (first == 0) {
            std::memcpy(p.row(-y) - plane_border, p.row(0) - plane_border, bytes);
        }
        if (end == p.height) {
            std::memcpy(p.row(p.height - 1 + y) - plane_border, p.row(p.height - 1) - plane_border, bytes);
        }
    }
}

void clear(const Plane& p) {
    clear(p, 0, p.height);
}

void clear(const Plane& p, std::int32_t first, std::int32_t end) {
    const std::int32_t from = first == 0 ? -plane_border : first;
    const std::int32_t to = end == p.height ? p.height + plane_border : end;
    // Rows are contiguous, so one fill covers the band, ending where row `to` would begin.
    std::fill(p.row(from) - plane_border, p.row(to) - plane_border, 0.0f);
}

} // namespace dravix::dense
