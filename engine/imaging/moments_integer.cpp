// Spatial moments of 8U and 16S images, summed exactly.
//
// Design. For each row the row sums R_k = sum over x of x^k * P(x, y), k up to the order, are formed
// exactly and folded into the image moments, M(k, n) += y^n * R_k, in 128-bit integers. A row is cut
// into spans of span_columns (2048) columns, whose sums with x counted from the span's first column fit
// int64; the spans are summed by the kernels of the sums' instruction set (moment_stages.h, which also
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

using Sums128 = std::array<Int128, 10>; // indexed by moment_slot

template <typename T>
using SpanKernel = void (*)(const T*, std::int32_t, std::int64_t*);

SpanKernel<std::uint8_t> span_kernel(const MomentKernels& k, const std::uint8_t*, int order) {
    return k.span_u8[order];
}
SpanKernel<std::int16_t> span_kernel(const MomentKernels& k, const std::int16_t*, int order) {
    return k.span_s16[order];
}

// M(k, n) += y^n * R_k for one row.
template <typename T, int Order>
void sum_row(SpanKernel<T> span, const T* row, std::int32_t width, std::int64_t y, Sums128& M) {
    Int128 R[Order + 1] = {};
    for (std::int32_t x0 = 0; x0 < width; x0 += std::min(span_columns, width - x0)) {
        std::int64_t s[Order + 1] = {};
        span(row + x0, std::min(span_columns, width - x0), s);
        // From the span's origin X to column 0: sum (X + u)^k P by Horner's rule, in 128 bits.
        const std::int64_t X = x0;
        if (X == 0) {
            for (int k = 0; k <= Order; ++k) {
                R[k] += Int128::from(s[k]);
            }
            continue;
        }
        const Int128 s0 = Int128::from(s[0]);
        R[0] += s0;
        if constexpr (Order >= 1) {
            R[1] += s0 * X + Int128::from(s[1]);
        }
        if constexpr (Order >= 2) {
            R[2] += (s0 * X + Int128::from(2 * s[1])) * X + Int128::from(s[2]);
        }
        if constexpr (Order >= 3) {
            R[3] += ((s0 * X + Int128::from(3 * s[1])) * X + Int128::from(3 * s[2])) * X + Int128::from(s[3]);
        }
    }
    for (int k = 0; k <= Order; ++k) {
        Int128 term = R[k];
        M[static_cast<std::size_t>(moment_slot(k, 0))] += term;
        for (int n = 1; k + n <= Order; ++n) {
            term = term * y;
            M[static_cast<std::size_t>(moment_slot(k, n))] += term;
        }
    }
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
    const SpanKernel<T> span = span_kernel(moment_kernels(sums.level), row, Order);
    sum_row<T, Order>(span, row, sums.width, sums.rows, sums.M);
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

bool begin_moments(IntegerMomentSums& sums, int order, std::int32_t width, SimdLevel level) {
    sums = IntegerMomentSums{};
    if (!detail::is_order(order) || width < 0 || width > max_image_pixels) {
        return false;
    }
    sums.order = order;
    sums.width = width;
    sums.level = usable_simd_level(level);
    return true;
}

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
