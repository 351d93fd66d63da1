// Moments a row at a time: the routines every moment pass is made of. A whole-image pass begins a
// MomentSums, adds the image's rows from the top and finishes it into a MomentState; the fast frame
// pass feeds the rows it has just computed through the same calls, so that sums made either way are
// the same bits by construction (the orders moments.h documents are orders within a row and then from
// the top row down).
#pragma once

#include "int128.h"
#include "moment_kernels.h"
#include "moments.h"

#include "../cpu_features.h"

#include <array>
#include <cstdint>
#include <span>

namespace dravix::imaging {

// The running sums of one image's spatial moments up to `order`, fed its rows 0, 1, 2, ... in turn.
// Exact 128-bit integers for 8U and 16S rows, doubles for 32F rows.
template <typename Sum>
struct MomentSums {
    int order = -1; // -1 until begun
    std::int32_t width = 0;
    std::int32_t rows = 0;               // rows added so far: the next row added is row `rows`
    SimdLevel level = SimdLevel::scalar; // resolved by begin_moments
    std::array<Sum, 10> M{};             // M(m, n) at moment_slot(m, n)
};

using IntegerMomentSums = MomentSums<Int128>;
using FloatMomentSums = MomentSums<double>;

namespace detail {
// An order the moment family computes: 0 to max_moment_order.
inline bool is_order(int order) {
    return order >= 0 && order <= max_moment_order;
}
} // namespace detail

// Empties `sums` for rows of `width` pixels and moments up to `order`, on the instruction set `level`
// as usable_simd_level resolves it. Returns false, leaving the sums not begun, when order is outside 0..3, or
// width is negative or above max_image_pixels.
template <typename Sum>
bool begin_moments(MomentSums<Sum>& sums, int order, std::int32_t width, SimdLevel level) {
    sums = MomentSums<Sum>{};
    if (!detail::is_order(order) || width < 0 || width > max_image_pixels) {
        return false;
    }
    sums.order = order;
    sums.width = width;
    sums.level = usable_simd_level(level);
    return true;
}

// Adds the next row (`width` pixels). Nothing happens to sums that were not begun.
void add_row(IntegerMomentSums& sums, const std::uint8_t* row);
void add_row(IntegerMomentSums& sums, const std::int16_t* row);

// Adds rows[i] to *sums[i], for up to max_rows_at_once rows: rows of different images, or consecutive
// rows of one image (the same sums named again). The rows are summed side by side, which keeps more
// additions in flight than one row at a time, and each row's sums see exactly the operations a single
// row would. Every sums must be begun with the same order, width and level; when they are not, or the
// counts differ or are outside 1..max_rows_at_once, nothing is added.
void add_rows(std::span<FloatMomentSums* const> sums, std::span<const float* const> rows);
inline void add_row(FloatMomentSums& sums, const float* row) {
    FloatMomentSums* const one[1] = {&sums};
    const float* const row_of_one[1] = {row};
    add_rows(one, row_of_one);
}

// The moments so far, as a pass over the rows added would leave them: integer sums rounded once to the
// nearest double. An empty state (order -1) for sums that were not begun.
void finish_moments(const IntegerMomentSums& sums, MomentState& state);
void finish_moments(const FloatMomentSums& sums, MomentState& state);

} // namespace dravix::imaging
