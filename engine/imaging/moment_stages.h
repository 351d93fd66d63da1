// The moment loops written once over a backend (moment_backend_sse2.h, moment_backend_avx2.h), in the
// manner of the fast pipeline's row stages. A kernel unit includes its backend and this file;
// everything here has internal linkage, so each unit keeps the code its own flags compiled.
//
// Integer spans. A span is cut into chunks of 32 columns whose sums, with u counted from the chunk's
// centre (-16 .. 15), fit int32: small enough for the 16-bit multiply-add, which forms two products and
// their sum per 32-bit lane. A backend holds a chunk in B::chunk_vectors vectors of B::lanes 16-bit
// lanes. Moving sums from one origin to another is the binomial identity
//   sum (X + u)^k P = sum over j of C(k, j) * X^(k - j) * sum u^j P,
// evaluated by Horner's rule in integers. Up to order 2 the lane sums of a block of chunks stay
// unreduced and each chunk is weighed by its place with running sums (see block_to_sums), so only one
// reduction is left per block; order 3 reduces every chunk. A byte image of order 0 is a plain byte sum.
//
// Bounds, with |P| <= 2^15:
// - chunk, u from -16 to 15: |sum u^3 P| <= 2^15 * 32896 < 2^31, and every partial sum less; a 32-bit
//   lane holds the terms of at most 8 columns of a chunk;
// - block: see block_to_sums;
// - span, u from 0 to 2047: |sum u^3 P| <= 2^15 * 2048^4 / 4 = 2^57; the Horner terms stay below 2^54.
//
// 32F rows: accumulators (k, 0..3) of each term in one four-lane double vector of the backend; each
// lane does exactly the operations the scalar loop does for its column, so every path gives the same
// bits. Nothing is left to the compiler to reorder: IEEE double arithmetic is not reassociated without
// fast-math, and contraction is off.
#pragma once

#include "float_columns.h"
#include "moment_kernels.h"
#include "moments.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

namespace dravix::imaging {
namespace {

constexpr std::int32_t chunk_columns = 32;

// u^power for the chunk's local coordinates u = -16 .. 15, one 16-bit lane per column.
constexpr std::array<std::int16_t, chunk_columns> chunk_powers(int power) {
    std::array<std::int16_t, chunk_columns> values{};
    for (int c = 0; c < chunk_columns; ++c) {
        int value = 1;
        for (int p = 0; p < power; ++p) {
            value *= c - chunk_columns / 2;
        }
        values[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(value);
    }
    return values;
}

alignas(32) constexpr std::array<std::int16_t, chunk_columns> chunk_u1 = chunk_powers(1);
alignas(32) constexpr std::array<std::int16_t, chunk_columns> chunk_u2 = chunk_powers(2);
alignas(32) constexpr std::array<std::int16_t, chunk_columns> chunk_u3 = chunk_powers(3);

// s[k] += u^k * P(u) for the span columns u from `first` to count - 1, one at a time: the scalar
// span, and every vector span's tail.
template <typename T, int Order>
inline void
add_columns(const T* pixels, std::int32_t first, std::int32_t count, std::int64_t (&s)[Order + 1]) {
    for (std::int32_t c = first; c < count; ++c) {
        const std::int64_t p = pixels[c];
        const std::int64_t u = c;
        s[0] += p;
        if constexpr (Order >= 1) {
            s[1] += u * p;
        }
        if constexpr (Order >= 2) {
            s[2] += u * u * p;
        }
        if constexpr (Order >= 3) {
            s[3] += u * u * u * p;
        }
    }
}

// t[j] = sum over the chunk of u^j * P, u counted from the chunk's centre.
template <class B, typename T, int Order>
inline void chunk_sums(const T* pixels, std::int32_t (&t)[4]) {
    typename B::V v[B::chunk_vectors];
    B::load_chunk(pixels, v);
    const auto ones = B::ones();
    auto t0 = B::zero();
    auto t1 = B::zero();
    auto t2 = B::zero();
    auto t3 = B::zero();
    for (int i = 0; i < B::chunk_vectors; ++i) {
        t0 = B::add(t0, B::madd(v[i], ones));
        if constexpr (Order >= 1) {
            t1 = B::add(t1, B::madd(v[i], B::weights(chunk_u1.data() + B::lanes * i)));
        }
        if constexpr (Order >= 2) {
            t2 = B::add(t2, B::madd(v[i], B::weights(chunk_u2.data() + B::lanes * i)));
        }
        if constexpr (Order >= 3) {
            t3 = B::add(t3, B::madd(v[i], B::weights(chunk_u3.data() + B::lanes * i)));
        }
    }
    B::totals(t0, t1, t2, t3, t);
}

// Moves a chunk's sums from its centre X (in span coordinates) to the span's origin:
// s[k] += sum over the chunk of (X + u)^k * P, by Horner's rule.
template <int Order>
inline void add_chunk(std::int64_t X, const std::int32_t (&t)[4], std::int64_t (&s)[Order + 1]) {
    const std::int64_t t0 = t[0];
    const std::int64_t t1 = t[1];
    const std::int64_t t2 = t[2];
    const std::int64_t t3 = t[3];
    s[0] += t0;
    if constexpr (Order >= 1) {
        s[1] += X * t0 + t1;
    }
    if constexpr (Order >= 2) {
        s[2] += X * (X * t0 + 2 * t1) + t2;
    }
    if constexpr (Order >= 3) {
        s[3] += X * (X * (X * t0 + 3 * t1) + 3 * t2) + t3;
    }
}

// Blocks (block_to_sums), for orders up to 2: the lane sums of up to block_chunks chunks are kept
// unreduced, and beside each the running sum of its running totals, which weighs chunk c of m by m - c
// (and the second running sum of t0 by (m - c)(m - c + 1) / 2):
//   T_k = sum over c of t_k(c),   P_k = sum of (m - c) t_k(c),   Q_0 = sum of (m - c)(m - c + 1)/2 t_0(c).
// Adds only, in 32-bit lanes; the sums in chunk numbers c follow from them exactly:
//   sum c t_k = m T_k - P_k,   sum c^2 t_0 = m^2 T_0 - 2m P_0 + 2 Q_0 - P_0.
// Lane bounds for m <= 32, |P| <= 2^15 (a 32-bit lane holds the terms of at most 8 columns of a chunk,
// u from -16 to 15): |t0| <= 2^18, so |Q_0| <= 5984 * 2^18 < 2^31; |t1| <= 64 * 2^15, so
// |P_1| <= 528 * 2^21 < 2^31; |t2| <= 740 * 2^15, so |T_2| <= 32 * 740 * 2^15 < 2^31. Order 3 keeps
// the chunk-by-chunk path: its lanes would not stay inside these bounds.
constexpr std::int32_t block_chunks = 32;

// The six sums of a block, each over all lanes, in 64 bits.
struct BlockSums {
    std::int64_t T0 = 0, P0 = 0, Q0 = 0, T1 = 0, P1 = 0, T2 = 0;
};

// One block of m chunks.
template <class B, typename T, int Order>
inline void block_sums(const T* pixels, std::int32_t m, BlockSums& sums) {
    const auto ones = B::ones();
    auto T0 = B::zero();
    auto P0 = B::zero();
    auto Q0 = B::zero();
    auto T1 = B::zero();
    auto P1 = B::zero();
    auto T2 = B::zero();
    for (std::int32_t c = 0; c < m; ++c) {
        typename B::V v[B::chunk_vectors];
        B::load_chunk(pixels + chunk_columns * c, v);
        auto t0 = B::madd(v[0], ones);
        auto t1 = B::zero();
        auto t2 = B::zero();
        if constexpr (Order >= 1) {
            t1 = B::madd(v[0], B::weights(chunk_u1.data()));
        }
        if constexpr (Order >= 2) {
            t2 = B::madd(v[0], B::weights(chunk_u2.data()));
        }
        for (int i = 1; i < B::chunk_vectors; ++i) {
            t0 = B::add(t0, B::madd(v[i], ones));
            if constexpr (Order >= 1) {
                t1 = B::add(t1, B::madd(v[i], B::weights(chunk_u1.data() + B::lanes * i)));
            }
            if constexpr (Order >= 2) {
                t2 = B::add(t2, B::madd(v[i], B::weights(chunk_u2.data() + B::lanes * i)));
            }
        }
        T0 = B::add(T0, t0);
        if constexpr (Order >= 1) {
            P0 = B::add(P0, T0);
            T1 = B::add(T1, t1);
        }
        if constexpr (Order >= 2) {
            Q0 = B::add(Q0, P0);
            P1 = B::add(P1, T1);
            T2 = B::add(T2, t2);
        }
    }
    sums.T0 = B::lane_total(T0);
    if constexpr (Order >= 1) {
        sums.P0 = B::lane_total(P0);
        sums.T1 = B::lane_total(T1);
    }
    if constexpr (Order >= 2) {
        sums.Q0 = B::lane_total(Q0);
        sums.P1 = B::lane_total(P1);
        sums.T2 = B::lane_total(T2);
    }
}

// Sums of a block of m chunks, x counted from its first column, from its lane sums. Chunk c's
// centre is X_c = 32 c + 16, so sum x P = sum X_c t0 + t1 and sum x^2 P = sum X_c^2 t0 + 2 X_c t1 + t2.
template <int Order>
inline void block_to_sums(std::int64_t m, const BlockSums& b, std::int64_t (&s)[Order + 1]) {
    s[0] = b.T0;
    if constexpr (Order >= 1) {
        const std::int64_t c_t0 = m * b.T0 - b.P0;
        s[1] = 32 * c_t0 + 16 * b.T0 + b.T1;
        if constexpr (Order >= 2) {
            const std::int64_t cc_t0 = m * m * b.T0 - 2 * m * b.P0 + 2 * b.Q0 - b.P0;
            const std::int64_t c_t1 = m * b.T1 - b.P1;
            s[2] = 1024 * cc_t0 + 1024 * c_t0 + 256 * b.T0 + 64 * c_t1 + 32 * b.T1 + b.T2;
        }
    }
}

// s[k] += sum over the block of (X + u)^k * P, for a block whose own sums (u from its first column)
// are b, starting at column X of the span; Horner's rule as in add_chunk.
template <int Order>
inline void add_block(std::int64_t X, const std::int64_t (&b)[Order + 1], std::int64_t (&s)[Order + 1]) {
    s[0] += b[0];
    if constexpr (Order >= 1) {
        s[1] += X * b[0] + b[1];
    }
    if constexpr (Order >= 2) {
        s[2] += X * (X * b[0] + 2 * b[1]) + b[2];
    }
}

// One span on a vector backend, s[k] += sum over u of u^k * P(u) for its `count` pixels, u from 0:
// whole chunks by vectors, the rest column by column.
template <class B, typename T, int Order>
inline void vector_span(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
    std::int32_t c = 0;
    if constexpr (std::is_same_v<T, std::uint8_t> && Order == 0) {
        c = B::byte_sum(pixels, count, s[0]);
    } else if constexpr (Order <= 2) {
        while (count - c >= chunk_columns) {
            const std::int32_t m = std::min(block_chunks, (count - c) / chunk_columns);
            BlockSums lanes;
            block_sums<B, T, Order>(pixels + c, m, lanes);
            std::int64_t b[Order + 1];
            block_to_sums<Order>(m, lanes, b);
            add_block<Order>(c, b, s);
            c += m * chunk_columns;
        }
    } else {
        for (; c + chunk_columns <= count; c += chunk_columns) {
            std::int32_t t[4];
            chunk_sums<B, T, Order>(pixels + c, t);
            add_chunk<Order>(c + chunk_columns / 2, t, s);
        }
    }
    add_columns<T, Order>(pixels, c, count, s);
}

template <typename T, int Order>
inline void scalar_span(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
    add_columns<T, Order>(pixels, 0, count, s);
}

// A span kernel as a type, so that the row below inlines it.
template <class B, typename T, int Order>
struct VectorSpan {
    static void add(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
        vector_span<B, T, Order>(pixels, count, s);
    }
};
template <typename T, int Order>
struct ScalarSpan {
    static void add(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
        scalar_span<T, Order>(pixels, count, s);
    }
};

// M(k, n) += y^n * R_k for one row: the row cut into spans of span_columns, each span's sums moved
// from its origin X to column 0 by Horner's rule in 128 bits, sum (X + u)^k P.
template <class Span, typename T, int Order>
void sum_row(const T* row, std::int32_t width, std::int64_t y, MomentSums128& M) {
    Int128 R[Order + 1] = {};
    for (std::int32_t x0 = 0; x0 < width; x0 += std::min(span_columns, width - x0)) {
        std::int64_t s[Order + 1] = {};
        Span::add(row + x0, std::min(span_columns, width - x0), s);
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

template <int Order, int Rows>
void scalar_float_rows(const float* const* rows, std::int32_t width, double* accumulators) {
    auto& acc = *reinterpret_cast<RowAccumulators<Order>(*)[Rows]>(accumulators);
    for (int r = 0; r < Rows; ++r) {
        add_float_columns<Order>(rows[r], 0, width, acc[r]);
    }
}

// Groups of four columns in one four-lane double vector per term, lanes (x, x+1, x+2, x+3).
template <class D, int Order, int Rows>
void vector_float_rows(const float* const* rows, std::int32_t width, double* accumulators) {
    auto& acc = *reinterpret_cast<RowAccumulators<Order>(*)[Rows]>(accumulators);
    typename D::V4 sums[Rows][Order + 1];
    for (int r = 0; r < Rows; ++r) {
        for (int k = 0; k <= Order; ++k) {
            sums[r][k] = D::zero();
        }
    }
    auto xs = D::columns0123();
    const auto step = D::splat(4.0);
    std::int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        for (int r = 0; r < Rows; ++r) {
            auto term = D::widen4(rows[r] + x);
            sums[r][0] = D::add(sums[r][0], term);
            for (int k = 1; k <= Order; ++k) {
                term = D::mul(xs, term);
                sums[r][k] = D::add(sums[r][k], term);
            }
        }
        xs = D::add(xs, step);
    }
    for (int r = 0; r < Rows; ++r) {
        for (int k = 0; k <= Order; ++k) {
            D::store(&acc[r][k][0], sums[r][k]);
        }
        add_float_columns<Order>(rows[r], x, width, acc[r]);
    }
}

inline void scalar_square_row(const float* src, float* dst, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        dst[x] = src[x] * src[x];
    }
}

template <class D>
void vector_square_row(const float* src, float* dst, std::int32_t width) {
    std::int32_t x = D::square_columns(src, dst, width);
    for (; x < width; ++x) {
        dst[x] = src[x] * src[x];
    }
}

// The table of the scalar loops.
constexpr MomentKernels make_scalar_moment_kernels() {
    MomentKernels k;
    k.level = SimdLevel::scalar;
    k.row_u8[0] = sum_row<ScalarSpan<std::uint8_t, 0>, std::uint8_t, 0>;
    k.row_u8[1] = sum_row<ScalarSpan<std::uint8_t, 1>, std::uint8_t, 1>;
    k.row_u8[2] = sum_row<ScalarSpan<std::uint8_t, 2>, std::uint8_t, 2>;
    k.row_u8[3] = sum_row<ScalarSpan<std::uint8_t, 3>, std::uint8_t, 3>;
    k.row_s16[0] = sum_row<ScalarSpan<std::int16_t, 0>, std::int16_t, 0>;
    k.row_s16[1] = sum_row<ScalarSpan<std::int16_t, 1>, std::int16_t, 1>;
    k.row_s16[2] = sum_row<ScalarSpan<std::int16_t, 2>, std::int16_t, 2>;
    k.row_s16[3] = sum_row<ScalarSpan<std::int16_t, 3>, std::int16_t, 3>;
    [&]<int... O>(std::integer_sequence<int, O...>) {
        ((k.float_rows[O][0] = scalar_float_rows<O, 1>,
          k.float_rows[O][1] = scalar_float_rows<O, 2>,
          k.float_rows[O][2] = scalar_float_rows<O, 3>,
          k.float_rows[O][3] = scalar_float_rows<O, 4>),
         ...);
    }
    (std::integer_sequence<int, 0, 1, 2, 3>{});
    k.square_row = scalar_square_row;
    return k;
}

// The table of an integer backend B and a double backend D.
template <class B, class D>
constexpr MomentKernels make_vector_moment_kernels(SimdLevel level) {
    MomentKernels k;
    k.level = level;
    k.row_u8[0] = sum_row<VectorSpan<B, std::uint8_t, 0>, std::uint8_t, 0>;
    k.row_u8[1] = sum_row<VectorSpan<B, std::uint8_t, 1>, std::uint8_t, 1>;
    k.row_u8[2] = sum_row<VectorSpan<B, std::uint8_t, 2>, std::uint8_t, 2>;
    k.row_u8[3] = sum_row<VectorSpan<B, std::uint8_t, 3>, std::uint8_t, 3>;
    k.row_s16[0] = sum_row<VectorSpan<B, std::int16_t, 0>, std::int16_t, 0>;
    k.row_s16[1] = sum_row<VectorSpan<B, std::int16_t, 1>, std::int16_t, 1>;
    k.row_s16[2] = sum_row<VectorSpan<B, std::int16_t, 2>, std::int16_t, 2>;
    k.row_s16[3] = sum_row<VectorSpan<B, std::int16_t, 3>, std::int16_t, 3>;
    [&]<int... O>(std::integer_sequence<int, O...>) {
        ((k.float_rows[O][0] = vector_float_rows<D, O, 1>,
          k.float_rows[O][1] = vector_float_rows<D, O, 2>,
          k.float_rows[O][2] = vector_float_rows<D, O, 3>,
          k.float_rows[O][3] = vector_float_rows<D, O, 4>),
         ...);
    }
    (std::integer_sequence<int, 0, 1, 2, 3>{});
    k.square_row = vector_square_row<D>;
    return k;
}

} // namespace
} // namespace dravix::imaging
