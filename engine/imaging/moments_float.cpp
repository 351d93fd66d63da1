// Spatial moments of 32F images in double, in the one order that moments.h spells out, and the square
// of a 32F image.
//
// The vector paths hold accumulators (k, 0..3) of each term in two SSE2 registers, lanes (x, x + 1) and
// (x + 2, x + 3) of each group of four columns, or in one AVX2 register; each lane does exactly the
// operations the scalar loop does for its column, so every path gives the same bits. Nothing is left
// to the compiler to reorder: IEEE double arithmetic is not reassociated without fast-math, and
// contraction is off.
#include "moments.h"
#include "moments_detail.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(DRAVIX_MOMENTS_AVX2)
#include <immintrin.h>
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

// Rows summed side by side: more rows give the additions more independent chains to overlap. Each
// row's accumulators see the same operations whatever the count.
template <int Order>
constexpr int rows_at_once = Order == 0   ? 4
                             : Order <= 2 ? 2
                                          : 1;

template <int Order, int Rows>
using RowsFunction = void (*)(const float* const (&)[Rows], std::int32_t, RowAccumulators<Order> (&)[Rows]);

template <int Order, int Rows>
void rows_scalar(const float* const (&rows)[Rows], std::int32_t width, RowAccumulators<Order> (&acc)[Rows]) {
    for (int r = 0; r < Rows; ++r) {
        add_columns<Order>(rows[r], 0, width, acc[r]);
    }
}

#if defined(__SSE2__)
template <int Order, int Rows>
void rows_sse2(const float* const (&rows)[Rows], std::int32_t width, RowAccumulators<Order> (&acc)[Rows]) {
    __m128d low[Rows][Order + 1];  // accumulators (k, 0) and (k, 1)
    __m128d high[Rows][Order + 1]; // accumulators (k, 2) and (k, 3)
    for (int r = 0; r < Rows; ++r) {
        for (int k = 0; k <= Order; ++k) {
            low[r][k] = _mm_setzero_pd();
            high[r][k] = _mm_setzero_pd();
        }
    }
    __m128d x_low = _mm_set_pd(1.0, 0.0);
    __m128d x_high = _mm_set_pd(3.0, 2.0);
    const __m128d step = _mm_set1_pd(4.0);
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        for (int r = 0; r < Rows; ++r) {
            const __m128 values = _mm_loadu_ps(rows[r] + x);
            __m128d term_low = _mm_cvtps_pd(values);
            __m128d term_high = _mm_cvtps_pd(_mm_movehl_ps(values, values));
            low[r][0] = _mm_add_pd(low[r][0], term_low);
            high[r][0] = _mm_add_pd(high[r][0], term_high);
            for (int k = 1; k <= Order; ++k) {
                term_low = _mm_mul_pd(x_low, term_low);
                term_high = _mm_mul_pd(x_high, term_high);
                low[r][k] = _mm_add_pd(low[r][k], term_low);
                high[r][k] = _mm_add_pd(high[r][k], term_high);
            }
        }
        x_low = _mm_add_pd(x_low, step);
        x_high = _mm_add_pd(x_high, step);
    }
    for (int r = 0; r < Rows; ++r) {
        for (int k = 0; k <= Order; ++k) {
            _mm_storeu_pd(&acc[r][k][0], low[r][k]);
            _mm_storeu_pd(&acc[r][k][2], high[r][k]);
        }
        add_columns<Order>(rows[r], x, width, acc[r]);
    }
}
#endif

#if defined(DRAVIX_MOMENTS_AVX2)
// One 4-lane register per term holds accumulators (k, 0..3) exactly as the scalar loop has them.
template <int Order, int Rows>
DRAVIX_TARGET_AVX2 void
rows_avx2(const float* const (&rows)[Rows], std::int32_t width, RowAccumulators<Order> (&acc)[Rows]) {
    __m256d sums[Rows][Order + 1];
    for (int r = 0; r < Rows; ++r) {
        for (int k = 0; k <= Order; ++k) {
            sums[r][k] = _mm256_setzero_pd();
        }
    }
    __m256d xs = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d step = _mm256_set1_pd(4.0);
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        for (int r = 0; r < Rows; ++r) {
            __m256d term = _mm256_cvtps_pd(_mm_loadu_ps(rows[r] + x));
            sums[r][0] = _mm256_add_pd(sums[r][0], term);
            for (int k = 1; k <= Order; ++k) {
                term = _mm256_mul_pd(xs, term);
                sums[r][k] = _mm256_add_pd(sums[r][k], term);
            }
        }
        xs = _mm256_add_pd(xs, step);
    }
    for (int r = 0; r < Rows; ++r) {
        for (int k = 0; k <= Order; ++k) {
            _mm256_storeu_pd(&acc[r][k][0], sums[r][k]);
        }
        add_columns<Order>(rows[r], x, width, acc[r]);
    }
}
#endif

void store(const Sums& M, int order, MomentState& state) {
    state.order = order;
    const int held = (order + 1) * (order + 2) / 2;
    for (int slot = 0; slot < 10; ++slot) {
        state.spatial[static_cast<std::size_t>(slot)] = slot < held ? M[static_cast<std::size_t>(slot)] : 0.0;
    }
}

// Groups of rows, then the rows left one at a time; row sums are added into M from the top.
template <int Order, RowsFunction<Order, rows_at_once<Order>> Group, RowsFunction<Order, 1> Single>
void pass(ImageView<const float> image, MomentState& state) {
    constexpr int group = rows_at_once<Order>;
    Sums M{};
    std::int32_t y = 0;
    for (; y + group <= image.height; y += group) {
        const float* rows[group];
        RowAccumulators<Order> acc[group] = {};
        for (int r = 0; r < group; ++r) {
            rows[r] = image.row(y + r);
        }
        Group(rows, image.width, acc);
        for (int r = 0; r < group; ++r) {
            add_row_sums<Order>(acc[r], y + r, M);
        }
    }
    for (; y < image.height; ++y) {
        const float* rows[1] = {image.row(y)};
        RowAccumulators<Order> acc[1] = {};
        Single(rows, image.width, acc);
        add_row_sums<Order>(acc[0], y, M);
    }
    store(M, Order, state);
}

template <int Order>
void pass_on(ImageView<const float> image, MomentState& state, detail::VectorPath path) {
    switch (path) {
#if defined(DRAVIX_MOMENTS_AVX2)
    case detail::VectorPath::avx2:
        pass<Order, rows_avx2<Order, rows_at_once<Order>>, rows_avx2<Order, 1>>(image, state);
        return;
#endif
#if defined(__SSE2__)
    case detail::VectorPath::sse2:
        pass<Order, rows_sse2<Order, rows_at_once<Order>>, rows_sse2<Order, 1>>(image, state);
        return;
#endif
    default:
        pass<Order, rows_scalar<Order, rows_at_once<Order>>, rows_scalar<Order, 1>>(image, state);
        return;
    }
}

// The plain loop of the documented order, one row at a time: the reference the others must match.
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

bool checked(ImageView<const float> image, MomentState& state, int order) {
    detail::clear(state);
    return detail::is_order(order) && detail::is_image(image);
}

} // namespace

bool moments(ImageView<const float> image, MomentState& state, int order) {
    return detail::moments(image, state, order, detail::VectorPath::automatic);
}

namespace detail {

bool moments(ImageView<const float> image, MomentState& state, int order, VectorPath path) {
    if (!checked(image, state, order)) {
        return false;
    }
    path = usable_vector_path(path);
    switch (order) {
    case 0:
        pass_on<0>(image, state, path);
        break;
    case 1:
        pass_on<1>(image, state, path);
        break;
    case 2:
        pass_on<2>(image, state, path);
        break;
    default:
        pass_on<3>(image, state, path);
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
