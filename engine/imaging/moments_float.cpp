// Spatial moments of 32F images in double, in the one order that moments.h spells out, and the square
// of a 32F image.
//
// The vector path holds accumulators (k, 0..3) of each term in two SSE2 registers, lanes (x, x + 1) and
// (x + 2, x + 3) of each group of four columns; each lane does exactly the operations the scalar loop
// does for its column, so the two paths give the same bits. Nothing is left to the compiler to
// reorder: IEEE double arithmetic is not reassociated without fast-math, and contraction is off.
#include "moments.h"
#include "moments_detail.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravix::imaging {

namespace {

using Sums = std::array<double, 10>; // indexed by moment_slot

// Accumulators of one row: term k of column x goes to acc[k][x mod 4].
template <int Order>
using RowAccumulators = double[Order + 1][4];

// Columns from x on, one at a time: the order every path shares.
template <int Order>
void add_columns(const float* row, std::int32_t x, std::int32_t width, RowAccumulators<Order>& acc) {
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

template <int Order>
void add_row(const float* row, std::int32_t width, RowAccumulators<Order>& acc) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    __m128d low[Order + 1];  // accumulators (k, 0) and (k, 1)
    __m128d high[Order + 1]; // accumulators (k, 2) and (k, 3)
    for (int k = 0; k <= Order; ++k) {
        low[k] = _mm_setzero_pd();
        high[k] = _mm_setzero_pd();
    }
    __m128d x_low = _mm_set_pd(1.0, 0.0);
    __m128d x_high = _mm_set_pd(3.0, 2.0);
    const __m128d step = _mm_set1_pd(4.0);
    for (; x + 4 <= width; x += 4) {
        const __m128 values = _mm_loadu_ps(row + x);
        __m128d term_low = _mm_cvtps_pd(values);
        __m128d term_high = _mm_cvtps_pd(_mm_movehl_ps(values, values));
        low[0] = _mm_add_pd(low[0], term_low);
        high[0] = _mm_add_pd(high[0], term_high);
        for (int k = 1; k <= Order; ++k) {
            term_low = _mm_mul_pd(x_low, term_low);
            term_high = _mm_mul_pd(x_high, term_high);
            low[k] = _mm_add_pd(low[k], term_low);
            high[k] = _mm_add_pd(high[k], term_high);
        }
        x_low = _mm_add_pd(x_low, step);
        x_high = _mm_add_pd(x_high, step);
    }
    for (int k = 0; k <= Order; ++k) {
        _mm_storeu_pd(&acc[k][0], low[k]);
        _mm_storeu_pd(&acc[k][2], high[k]);
    }
#endif
    add_columns<Order>(row, x, width, acc);
}

void store(const Sums& M, int order, MomentState& state) {
    state.order = order;
    const int held = (order + 1) * (order + 2) / 2;
    for (int slot = 0; slot < 10; ++slot) {
        state.spatial[static_cast<std::size_t>(slot)] = slot < held ? M[static_cast<std::size_t>(slot)] : 0.0;
    }
}

template <int Order>
void fast_pass(ImageView<const float> image, MomentState& state) {
    Sums M{};
    for (std::int32_t y = 0; y < image.height; ++y) {
        RowAccumulators<Order> acc = {};
        add_row<Order>(image.row(y), image.width, acc);
        add_row_sums<Order>(acc, y, M);
    }
    store(M, Order, state);
}

template <int Order>
void reference_pass(ImageView<const float> image, MomentState& state) {
    Sums M{};
    for (std::int32_t y = 0; y < image.height; ++y) {
        RowAccumulators<Order> acc = {};
        add_columns<Order>(image.row(y), 0, image.width, acc);
        add_row_sums<Order>(acc, y, M);
    }
    store(M, Order, state);
}

template <void (*Pass0)(ImageView<const float>, MomentState&),
          void (*Pass1)(ImageView<const float>, MomentState&),
          void (*Pass2)(ImageView<const float>, MomentState&),
          void (*Pass3)(ImageView<const float>, MomentState&)>
bool run(ImageView<const float> image, MomentState& state, int order) {
    detail::clear(state);
    if (!detail::is_order(order) || !detail::is_image(image)) {
        return false;
    }
    switch (order) {
    case 0:
        Pass0(image, state);
        break;
    case 1:
        Pass1(image, state);
        break;
    case 2:
        Pass2(image, state);
        break;
    default:
        Pass3(image, state);
        break;
    }
    return true;
}

} // namespace

bool moments(ImageView<const float> image, MomentState& state, int order) {
    return run<fast_pass<0>, fast_pass<1>, fast_pass<2>, fast_pass<3>>(image, state, order);
}

bool moments_reference(ImageView<const float> image, MomentState& state, int order) {
    return run<reference_pass<0>, reference_pass<1>, reference_pass<2>, reference_pass<3>>(
        image, state, order);
}

void square(ImageView<const float> src, ImageView<float> dst) {
    if (src.width != dst.width || src.height != dst.height || !detail::is_image(src) ||
        !detail::is_image(ImageView<const float>(dst))) {
        return;
    }
    const std::size_t count = src.pixel_count();
    const float* in = src.data;
    float* out = dst.data;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = in[i] * in[i];
    }
}

} // namespace dravix::imaging
