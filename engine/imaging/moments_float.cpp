// Spatial moments of 32F images in double, in the one order that moments.h spells out, and the square
// of a 32F image.
//
// The vector paths hold accumulators (k, 0..3) of each term in two SSE2 registers, lanes (x, x + 1) and
// (x + 2, x + 3) of each group of four columns, or in one AVX2 register; each lane does exactly the
// operations the scalar loop does for its column, so every path gives the same bits. Nothing is left
// to the compiler to reorder: IEEE double arithmetic is not reassociated without fast-math, and
// contraction is off.
#include "moment_rows.h"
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

// `Count` rows side by side on the sums' path; then each row's sums take its row sums, in turn.
template <int Order, int Count>
void add_rows_of(std::span<FloatMomentSums* const> sums, std::span<const float* const> row_pointers) {
    const float* rows[Count];
    for (int r = 0; r < Count; ++r) {
        rows[r] = row_pointers[static_cast<std::size_t>(r)];
    }
    RowAccumulators<Order> acc[Count] = {};
    const std::int32_t width = sums[0]->width;
    switch (sums[0]->path) {
#if defined(DRAVIX_MOMENTS_AVX2)
    case VectorPath::avx2:
        rows_avx2<Order, Count>(rows, width, acc);
        break;
#endif
#if defined(__SSE2__)
    case VectorPath::sse2:
        rows_sse2<Order, Count>(rows, width, acc);
        break;
#endif
    default:
        rows_scalar<Order, Count>(rows, width, acc);
        break;
    }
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
void pass(ImageView<const float> image, MomentState& state, VectorPath path) {
    constexpr int group = rows_at_once<Order>;
    FloatMomentSums sums;
    begin_moments(sums, Order, image.width, path);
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
        add_columns<Order>(image.row(y), 0, image.width, acc);
        add_row_sums<Order>(acc, y, M);
    }
    store(M, Order, state);
}

#if defined(DRAVIX_MOMENTS_AVX2)
// dst = src * src for the whole groups of eight columns (dst may be src); returns the columns done.
DRAVIX_TARGET_AVX2 std::int32_t square_columns_avx2(const float* src, float* dst, std::int32_t width) {
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 v = _mm256_loadu_ps(src + x);
        _mm256_storeu_ps(dst + x, _mm256_mul_ps(v, v));
    }
    return x;
}
#endif

bool checked(ImageView<const float> image, MomentState& state, int order) {
    detail::clear(state);
    return detail::is_order(order) && detail::is_image(image);
}

} // namespace

bool begin_moments(FloatMomentSums& sums, int order, std::int32_t width, VectorPath path) {
    sums = FloatMomentSums{};
    if (!detail::is_order(order) || width < 0 || width > max_image_pixels) {
        return false;
    }
    sums.order = order;
    sums.width = width;
    sums.path = usable_vector_path(path);
    return true;
}

void add_rows(std::span<FloatMomentSums* const> sums, std::span<const float* const> rows) {
    const std::size_t count = sums.size();
    if (count == 0 || count > max_rows_at_once || rows.size() != count) {
        return;
    }
    for (FloatMomentSums* s : sums) {
        if (s == nullptr || s->order < 0 || s->order != sums[0]->order || s->width != sums[0]->width ||
            s->path != sums[0]->path) {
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

void square_row(const float* src, float* dst, std::int32_t width, VectorPath path) {
    // One rounded product per pixel: every instruction set gives the same bits.
    std::int32_t x = 0;
#if defined(DRAVIX_MOMENTS_AVX2)
    // Resolved here too, so that no request runs an instruction the processor lacks.
    if (usable_vector_path(path) == VectorPath::avx2) {
        x = square_columns_avx2(src, dst, width);
    }
#else
    (void)path;
#endif
    for (; x < width; ++x) {
        dst[x] = src[x] * src[x];
    }
}

bool moments(ImageView<const float> image, MomentState& state, int order) {
    return detail::moments(image, state, order, detail::VectorPath::automatic);
}

namespace detail {

bool moments(ImageView<const float> image, MomentState& state, int order, VectorPath path) {
    if (!checked(image, state, order)) {
        return false;
    }
    switch (order) {
    case 0:
        pass<0>(image, state, path);
        break;
    case 1:
        pass<1>(image, state, path);
        break;
    case 2:
        pass<2>(image, state, path);
        break;
    default:
        pass<3>(image, state, path);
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
    const VectorPath path = usable_vector_path(VectorPath::automatic);
    for (std::int32_t y = 0; y < src.height; ++y) {
        square_row(src.row(y), dst.row(y), src.width, path);
    }
}

} // namespace dravix::imaging
