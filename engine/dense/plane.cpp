#include "plane.h"

#include <algorithm>
#include <cstring>

namespace dravix::dense {

void fill_border(const Plane& p) {
    const std::ptrdiff_t right = p.stride - plane_border - p.width;
    for (std::int32_t y = 0; y < p.height; ++y) {
        float* row = p.row(y);
        std::fill(row - plane_border, row, row[0]);
        std::fill(row + p.width, row + p.width + right, row[p.width - 1]);
    }
    const std::size_t bytes = static_cast<std::size_t>(p.stride) * sizeof(float);
    for (std::int32_t y = 1; y <= plane_border; ++y) {
        std::memcpy(p.row(-y) - plane_border, p.row(0) - plane_border, bytes);
        std::memcpy(p.row(p.height - 1 + y) - plane_border, p.row(p.height - 1) - plane_border, bytes);
    }
}

void clear(const Plane& p) {
    std::fill(p.row(-plane_border) - plane_border, p.row(p.height + plane_border) - plane_border, 0.0f);
}

} // namespace dravix::dense
