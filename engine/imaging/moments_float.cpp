// Spatial moments of 32F images in double, in the one order that moments.h spells out. The loops over
// a row's columns are the kernels of the sums' instruction set (moment_stages.h); this file adds the
// row sums in, from the top row down.
#include "float_columns.h"
#include "moment_rows.h"
#include "moments.h"
#include "moments_detail.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravix::imaging {

namespace {

using Sums = std::array<double, 10>; // indexed by moment_slot

// M(k, n) += y^n * s_k, with s_k = (acc0 + acc1) + (acc2 + acc3).
template <int Order>
void add_row_sums(const RowAccumulators<Order>& acc, std::int32_t y, Sums& M) {
    const double yd = y;
    for (int k = 0; k <= Order; ++k) {
        double term = (acc[k][0] + acc[k][1]) + (acc[k][2] + acc[k][3]);
        M[static_cast<std::size_t>(moment_slot(k, 0))] += term;
        for (int n = 1; k + n <= Order; ++n) {
            term = yd * term;
            M[static_cast<std::size_t>(moment_slot(k, n))] += term;
        }
    }
}

// Rows summed side by side: more rows give the additions more independent chains to overlap. Each
// row's accumulators see the same operations whatever the count.
template <int Order>
constexpr int rows_at_once = Order == 0   ? 4
                             : Order <= 2 ? 2
                                          : 1;

void store(const Sums& M, int order, MomentState& state) {
    state.order = order;
    const int held = (order + 1) * (order + 2) / 2;
    for (int slot = 0; slot < 10; ++slot) {
        state.spatial[static_cast<std::size_t>(slot)] = slot < held ? M[static_cast<std::size_t>(slot)] : 0.0;
    }
}

// `Count` rows side by side on the sums' instruction set; then each row's sums take its row sums, in turn.
template <int Order, int Count>
void add_rows_of(std::span<FloatMomentSums* const> sums, std::span<const float* const> row_pointers) {
    const float* rows[Count];
    for (int r = 0; r < Count; ++r) {
        rows[r] = row_pointers[static_cast<std::size_t>(r)];
    }
    RowAccumulators<Order> acc[Count] = {};
    moment_kernels(sums[0]->level).float_rows[Order][Count - 1](rows, sums[0]->width, &acc[0][0][0]);
    for (int r = 0; r < Count; ++r) {
        FloatMomentSums& target = *sums[static_cast<std::size_t>(r)];
        add_row_sums<Order>(acc[r], target.rows, target.M);
        ++target.rows;
    }
}

template <int Order>
void add_rows_of_order(std::span<FloatMomentSums* const> sums, std::span<const float* const> rows) {
    switch (sums.size()) {
    case 1:
        add_rows_of<Order, 1>(sums, rows);
        break;
    case 2:
        add_rows_of<Order, 2>(sums, rows);
        break;
    case 3:
        add_rows_of<Order, 3>(sums, rows);
        break;
    default:
        add_rows_of<Order, 4>(sums, rows);
        break;
    }
}

// The whole image through the row routine: groups of consecutive rows from the top, then the rows
// left one at a time.
template <int Order>
void pass(ImageView<const float> image, MomentState& state, SimdLevel level) {
    constexpr int group = rows_at_once<Order>;
    FloatMomentSums sums;
    begin_moments(sums, Order, image.width, level);
    FloatMomentSums* targets[group];
    for (int r = 0; r < group; ++r) {
        targets[r] = &sums;
    }
    std::int32_t y = 0;
    for (; y + group <= image.height; y += group) {
        const float* rows[group];
        for (int r = 0; r < group; ++r) {
            rows[r] = image.row(y + r);
        }
        add_rows(targets, rows);
    }
    for (; y < image.height; ++y) {
        add_row(sums, image.row(y));
    }
    finish_moments(sums, state);
}

// The plain loop of the documented order, one row at a time: the reference the others must match.
template <int Order>
void reference_pass(ImageView<const float> image, MomentState& state) {
    Sums M{};
    for (std::int32_t y = 0; y < image.height; ++y) {
        RowAccumulators<Order> acc = {};
        add_float_columns<Order>(image.row(y), 0, image.width, acc);
        add_row_sums<Order>(acc, y, M);
    }
    store(M, Order, state);
}

bool checked(ImageView<const float> image, MomentState& state, int order) {
    detail::clear(state);
    return detail::is_order(order) && detail::is_image(image);
}

} // namespace

void add_rows(std::span<FloatMomentSums* const> sums, std::span<const float* const> rows) {
    const std::size_t count = sums.size();
    if (count == 0 || count > max_rows_at_once || rows.size() != count) {
        return;
    }
    for (FloatMomentSums* s : sums) {
        if (s == nullptr || s->order < 0 || s->order != sums[0]->order || s->width != sums[0]->width ||
            s->level != sums[0]->level) {
            return;
        }
    }
    switch (sums[0]->order) {
    case 0:
        add_rows_of_order<0>(sums, rows);
        break;
    case 1:
        add_rows_of_order<1>(sums, rows);
        break;
    case 2:
        add_rows_of_order<2>(sums, rows);
        break;
    default:
        add_rows_of_order<3>(sums, rows);
        break;
    }
}

void finish_moments(const FloatMomentSums& sums, MomentState& state) {
    detail::clear(state);
    if (sums.order >= 0) {
        store(sums.M, sums.order, state);
    }
}

bool moments(ImageView<const float> image, MomentState& state, int order) {
    return detail::moments(image, state, order, best_simd_level());
}

namespace detail {

bool moments(ImageView<const float> image, MomentState& state, int order, SimdLevel level) {
    if (!checked(image, state, order)) {
        return false;
    }
    switch (order) {
    case 0:
        pass<0>(image, state, level);
        break;
    case 1:
        pass<1>(image, state, level);
        break;
    case 2:
        pass<2>(image, state, level);
        break;
    default:
        pass<3>(image, state, level);
        break;
    }
    return true;
}

} // namespace detail

bool moments_reference(ImageView<const float> image, MomentState& state, int order) {
    if (!checked(image, state, order)) {
        return false;
    }
    switch (order) {
    case 0:
        reference_pass<0>(image, state);
        break;
    case 1:
        reference_pass<1>(image, state);
        break;
    case 2:
        reference_pass<2>(image, state);
        break;
    default:
        reference_pass<3>(image, state);
        break;
    }
    return true;
}

} // namespace dravix::imaging
