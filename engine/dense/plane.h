// A float plane of the dense flow: width x height values with plane_border columns and rows of border
// around them, rows `stride` floats apart. Kernels may run whole chunks of eight past a row's end into
// its right border. Sized once; the storage is the caller's (one block per estimator).
#pragma once

#include "dense_kernels.h"

#include <cstddef>
#include <cstdint>

namespace dravix::dense {

struct Plane {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;
    float* origin = nullptr; // the pixel (0, 0)

    float* row(std::int32_t y) const { return origin + y * stride; }
    float* at(std::int32_t x, std::int32_t y) const { return origin + y * stride + x; }

    // The floats a plane of this size takes, border included, and a gap of five cache lines after it,
    // so that the same pixel of neighbouring planes falls in different cache sets.
    static std::size_t floats_for(std::int32_t width, std::int32_t height) {
        return static_cast<std::size_t>(stride_for(width)) *
                   static_cast<std::size_t>(height + 2 * plane_border) +
               5 * 16;
    }
    // Rows an odd number of 64-byte lines apart: the rows of a patch then fall in different cache sets
    // (rows a multiple of 4 KiB apart would all compete for one set).
    static std::ptrdiff_t stride_for(std::int32_t width) {
        const std::ptrdiff_t least = plane_border + ((width + 7) / 8) * 8 + plane_border;
        const std::ptrdiff_t lines = (least + 15) / 16;
        return 16 * (lines % 2 == 0 ? lines + 1 : lines);
    }
    static Plane over(float* block, std::int32_t width, std::int32_t height) {
        Plane p;
        p.width = width;
        p.height = height;
        p.stride = stride_for(width);
        p.origin = block + plane_border * p.stride + plane_border;
        return p;
    }
};

// Repeats the edge pixels of the plane into its whole border.
void fill_border(const Plane& plane);
// The same for a band of its rows, first .. end - 1: their side borders, and the rows above or below
// the plane when the band holds its first or last row. The bands of a plane together do what
// fill_border does, each touching only what is its own.
void fill_border(const Plane& plane, std::int32_t first, std::int32_t end);
// Zeroes the plane, border included.
void clear(const Plane& plane);
// Zeroes the rows first .. end - 1 across the border, and the border rows above or below when the band
// holds the plane's first or last row.
void clear(const Plane& plane, std::int32_t first, std::int32_t end);

} // namespace dravix::dense
