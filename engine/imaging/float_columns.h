// The scalar column loop of the 32F moments: the order every path shares, the vector backends lane
// for lane and the reference pass column by column. Internal linkage, so that each unit keeps the code
// its own flags compiled (moment_stages.h).
#pragma once

#include <cstdint>

namespace dravix::imaging {
namespace {

// Accumulators of one row: term k of column x goes to acc[k][x mod 4].
template <int Order>
using RowAccumulators = double[Order + 1][4];

// Columns from x on, one at a time.
template <int Order>
inline void
add_float_columns(const float* row, std::int32_t x, std::int32_t width, RowAccumulators<Order>& acc) {
    for (; x < width; ++x) {
        const double xd = x;
        double term = row[x];
        acc[0][x & 3] += term;
        for (int k = 1; k <= Order; ++k) {
            term = xd * term;
            acc[k][x & 3] += term;
        }
    }
}

} // namespace
} // namespace dravix::imaging
