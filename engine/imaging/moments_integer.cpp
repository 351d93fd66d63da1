// Spatial moments of 8U and 16S images, summed exactly.
//
// Design. For each row the row sums R_k = sum over x of x^k * P(x, y), k up to the order, are formed
// exactly and folded into the image moments, M(k, n) += y^n * R_k, in 128-bit integers. A row is cut
// into spans of span_columns (2048) columns, whose sums with x counted from the span's first column fit
// int64; each row is summed by the kernel of the sums' instruction set (moment_stages.h, which also
// gives the bounds of a span). No step rounds, so neither the order of the additions nor the vector
// width nor the build can change a result; the one rounding is the final conversion to double.
//
// Bounds, with |P| <= 2^15 and width, height and width * height at most 2^28 (max_image_pixels):
// - span: |sum u^3 P| <= 2^57 (moment_stages.h);
// - image: |M(m, n)| <= 2^15 * sum x^m y^n <= 2^15 * 2^110 = 2^125 for m + n <= 3, inside 128 bits.
#include "int128.h"
#include "moment_kernels.h"
#include "moment_rows.h"
#include "moments.h"
#include "moments_detail.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

namespace dravix::imaging {

namespace {

using Sums128 = MomentSums128;

template <typename T>
using RowKernel = void (*)(const T*, std::int32_t, std::int64_t, MomentSums128&);

RowKernel<std::uint8_t> row_kernel(const MomentKernels& k, const std::uint8_t*, int order) {
    return k.row_u8[order];
}
RowKernel<std::int16_t> row_kernel(const MomentKernels& k, const std::int16_t*, int order) {
    return k.row_s16[order];
}

void store(const Sums128& M, int order, MomentState& state) {
    state.order = order;
    const int held = (order + 1) * (order + 2) / 2;
    for (int slot = 0; slot < 10; ++slot) {
        state.spatial[static_cast<std::size_t>(slot)] =
            slot < held ? to_double(M[static_cast<std::size_t>(slot)]) : 0.0;
    }
}

template <typename T, int Order>
void add_row_on(IntegerMomentSums& sums, const T* row) {
    row_kernel(moment_kernels(sums.level), row, Order)(row, sums.width, sums.rows, sums.M);
}

template <typename T>
void add_integer_row(IntegerMomentSums& sums, const T* row) {
    switch (sums.order) {
    case 0:
        add_row_on<T, 0>(sums, row);
        break;
    case 1:
        add_row_on<T, 1>(sums, row);
        break;
    case 2:
        add_row_on<T, 2>(sums, row);
        break;
    case 3:
        add_row_on<T, 3>(sums, row);
        break;
    default:
        return; // not begun
    }
    ++sums.rows;
}

// The whole image: its rows from the top, through the row routine.
template <typename T>
bool integer_moments(ImageView<const T> image, MomentState& state, int order, SimdLevel level) {
    detail::clear(state);
    IntegerMomentSums sums;
    if (!detail::is_image(image) || !begin_moments(sums, order, image.width, level)) {
        return false;
    }
    for (std::int32_t y = 0; y < image.height; ++y) {
        add_row(sums, image.row(y));
    }
    finish_moments(sums, state);
    return true;
}

// Every term x^m * y^n * P on its own, in 128 bits.
template <typename T>
bool integer_reference(ImageView<const T> image, MomentState& state, int order) {
    detail::clear(state);
    if (!detail::is_order(order) || !detail::is_image(image)) {
        return false;
    }
    Sums128 M{};
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            const std::int64_t p = image.at(x, y);
            for (int m = 0; m <= order; ++m) {
                for (int n = 0; m + n <= order; ++n) {
                    Int128 term = Int128::from(p);
                    for (int i = 0; i < m; ++i) {
                        term = term * x;
                    }
                    for (int j = 0; j < n; ++j) {
                        term = term * y;
                    }
                    M[static_cast<std::size_t>(moment_slot(m, n))] += term;
                }
            }
        }
    }
    store(M, order, state);
    return true;
}

} // namespace

void add_row(IntegerMomentSums& sums, const std::uint8_t* row) {
    add_integer_row(sums, row);
}

void add_row(IntegerMomentSums& sums, const std::int16_t* row) {
    add_integer_row(sums, row);
}

void finish_moments(const IntegerMomentSums& sums, MomentState& state) {
    detail::clear(state);
    if (sums.order >= 0) {
        store(sums.M, sums.order, state);
    }
}

bool moments(ImageView<const std::uint8_t> image, MomentState& state, int order) {
    return integer_moments(image, state, order, best_simd_level());
}

bool moments(ImageView<const std::int16_t> image, MomentState& state, int order) {
    return integer_moments(image, state, order, best_simd_level());
}

namespace detail {

bool moments(ImageView<const std::uint8_t> image, MomentState& state, int order, SimdLevel level) {
    return integer_moments(image, state, order, level);
}

bool moments(ImageView<const std::int16_t> image, MomentState& state, int order, SimdLevel level) {
    return integer_moments(image, state, order, level);
}

} // namespace detail

bool moments_reference(ImageView<const std::uint8_t> image, MomentState& state, int order) {
    return integer_reference(image, state, order);
}

bool moments_reference(ImageView<const std::int16_t> image, MomentState& state, int order) {
    return integer_reference(image, state, order);
}

} // namespace dravix::imaging
