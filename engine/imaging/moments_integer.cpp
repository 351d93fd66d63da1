// Spatial moments of 8U and 16S images, summed exactly.
//
// Design. For each row the row sums R_k = sum over x of x^k * P(x, y), k up to the order, are formed
// exactly and folded into the image moments, M(k, n) += y^n * R_k, in 128-bit integers. A row is cut
// into spans of 2048 columns, whose sums with x counted from the span's first column fit int64, and a
// span into chunks of 32 columns, whose sums with x counted from the chunk's centre fit int32: small
// enough for SSE2's 16-bit multiply-add, which forms two products and their sum per 32-bit lane.
// Moving sums from one origin to another is the binomial identity
//   sum (X + u)^k P = sum over j of C(k, j) * X^(k - j) * sum u^j P,
// evaluated by Horner's rule in integers. No step rounds, so neither the order of the additions nor the
// vector width nor the build can change a result; the one rounding is the final conversion to double.
// A chunk is summed by SSE2 (four 8-lane vectors) or AVX2 (two 16-lane vectors), or column by column
// where neither exists; the three give the same integers. Up to order 2 the vector paths keep the lane
// sums of a block of chunks unreduced and weigh each chunk by its place with running sums (see
// block_to_sums), so that only one reduction is left per block; order 3 reduces every chunk. A byte
// image of order 0 is a plain byte sum.
//
// Bounds, with |P| <= 2^15 and width, height and width * height at most 2^28 (max_image_pixels):
// - chunk, u from -16 to 15: |sum u^3 P| <= 2^15 * 32896 < 2^31, and every partial sum less;
// - block: see block_to_sums;
// - span, u from 0 to 2047: |sum u^3 P| <= 2^15 * 2048^4 / 4 = 2^57; the Horner terms stay below 2^54;
// - image: |M(m, n)| <= 2^15 * sum x^m y^n <= 2^15 * 2^110 = 2^125 for m + n <= 3, inside 128 bits.
#include "int128.h"
#include "moment_rows.h"
#include "moments.h"
#include "moments_detail.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(DRAVIX_MOMENTS_AVX2)
#include <immintrin.h>
#endif

namespace dravix::imaging {

namespace {

constexpr std::int32_t chunk_columns = 32;
constexpr std::int32_t span_columns = 2048;

using Sums128 = std::array<Int128, 10>; // indexed by moment_slot

#if defined(__SSE2__)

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

__m128i weights(const std::array<std::int16_t, chunk_columns>& table, int vector) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.data() + 8 * vector));
}

// The 32 pixels of a chunk as four vectors of eight 16-bit lanes.
void load_chunk(const std::int16_t* pixels, __m128i (&v)[4]) {
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8 * i));
    }
}

void load_chunk(const std::uint8_t* pixels, __m128i (&v)[4]) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 2; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i));
        v[2 * i] = _mm_unpacklo_epi8(bytes, zero);
        v[2 * i + 1] = _mm_unpackhi_epi8(bytes, zero);
    }
}

// t[j] = sum over the chunk of u^j * P, u counted from the chunk's centre.
template <typename T, int Order>
void chunk_sums(const T* pixels, std::int32_t (&t)[4]) {
    __m128i v[4];
    load_chunk(pixels, v);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i t0 = _mm_setzero_si128();
    __m128i t1 = _mm_setzero_si128();
    __m128i t2 = _mm_setzero_si128();
    __m128i t3 = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        t0 = _mm_add_epi32(t0, _mm_madd_epi16(v[i], ones));
        if constexpr (Order >= 1) {
            t1 = _mm_add_epi32(t1, _mm_madd_epi16(v[i], weights(chunk_u1, i)));
        }
        if constexpr (Order >= 2) {
            t2 = _mm_add_epi32(t2, _mm_madd_epi16(v[i], weights(chunk_u2, i)));
        }
        if constexpr (Order >= 3) {
            t3 = _mm_add_epi32(t3, _mm_madd_epi16(v[i], weights(chunk_u3, i)));
        }
    }
    // Add the four lanes of each sum: a 4 x 4 transpose folded into additions.
    const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(t0, t1), _mm_unpackhi_epi32(t0, t1));
    const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(t2, t3), _mm_unpackhi_epi32(t2, t3));
    const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), total);
}

#endif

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

// s[k] += u^k * P(u) for the span columns u from `first` to count - 1, one at a time.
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

// Blocks (block_to_sums), for orders up to 2: the lane sums of up to block_chunks chunks are kept unreduced,
// and beside each the running sum of its running totals, which weighs chunk c of m by m - c (and the second
// running sum of t0 by (m - c)(m - c + 1) / 2):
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

// Sums of a block of m chunks, x counted from its first column, from its lane sums. Chunk c's
// centre is X_c = 32 c + 16, so sum x P = sum X_c t0 + t1 and sum x^2 P = sum X_c^2 t0 + 2 X_c t1 + t2.
template <int Order>
void block_to_sums(std::int64_t m, const BlockSums& b, std::int64_t (&s)[Order + 1]) {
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
void add_block(std::int64_t X, const std::int64_t (&b)[Order + 1], std::int64_t (&s)[Order + 1]) {
    s[0] += b[0];
    if constexpr (Order >= 1) {
        s[1] += X * b[0] + b[1];
    }
    if constexpr (Order >= 2) {
        s[2] += X * (X * b[0] + 2 * b[1]) + b[2];
    }
}

#if defined(__SSE2__)
// The four 32-bit lanes of v, added in 64 bits: each lane widened with its sign, then the halves.
inline std::int64_t lane_total(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    const __m128i pairs = _mm_add_epi64(_mm_unpacklo_epi32(v, sign), _mm_unpackhi_epi32(v, sign));
    const __m128i total = _mm_add_epi64(pairs, _mm_unpackhi_epi64(pairs, pairs));
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    return lanes[0];
}

// One block of m chunks (four 8-lane vectors each) on SSE2.
template <typename T, int Order>
void block_sse2(const T* pixels, std::int32_t m, BlockSums& sums) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i T0 = _mm_setzero_si128();
    __m128i P0 = _mm_setzero_si128();
    __m128i Q0 = _mm_setzero_si128();
    __m128i T1 = _mm_setzero_si128();
    __m128i P1 = _mm_setzero_si128();
    __m128i T2 = _mm_setzero_si128();
    for (std::int32_t c = 0; c < m; ++c) {
        __m128i v[4];
        load_chunk(pixels + chunk_columns * c, v);
        __m128i t0 = _mm_madd_epi16(v[0], ones);
        __m128i t1 = _mm_setzero_si128();
        __m128i t2 = _mm_setzero_si128();
        if constexpr (Order >= 1) {
            t1 = _mm_madd_epi16(v[0], weights(chunk_u1, 0));
        }
        if constexpr (Order >= 2) {
            t2 = _mm_madd_epi16(v[0], weights(chunk_u2, 0));
        }
        for (int i = 1; i < 4; ++i) {
            t0 = _mm_add_epi32(t0, _mm_madd_epi16(v[i], ones));
            if constexpr (Order >= 1) {
                t1 = _mm_add_epi32(t1, _mm_madd_epi16(v[i], weights(chunk_u1, i)));
            }
            if constexpr (Order >= 2) {
                t2 = _mm_add_epi32(t2, _mm_madd_epi16(v[i], weights(chunk_u2, i)));
            }
        }
        T0 = _mm_add_epi32(T0, t0);
        if constexpr (Order >= 1) {
            P0 = _mm_add_epi32(P0, T0);
            T1 = _mm_add_epi32(T1, t1);
        }
        if constexpr (Order >= 2) {
            Q0 = _mm_add_epi32(Q0, P0);
            P1 = _mm_add_epi32(P1, T1);
            T2 = _mm_add_epi32(T2, t2);
        }
    }
    sums.T0 = lane_total(T0);
    if constexpr (Order >= 1) {
        sums.P0 = lane_total(P0);
        sums.T1 = lane_total(T1);
    }
    if constexpr (Order >= 2) {
        sums.Q0 = lane_total(Q0);
        sums.P1 = lane_total(P1);
        sums.T2 = lane_total(T2);
    }
}
#endif

// The span functions: s[k] = sum over u of u^k * P(u) for the count (<= span_columns) pixels of one
// span, u from 0; whole chunks by vectors, the rest column by column.
template <typename T, int Order>
void span_scalar(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
    add_columns<T, Order>(pixels, 0, count, s);
}

#if defined(__SSE2__)
template <typename T, int Order>
void span_sse2(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
    std::int32_t c = 0;
    if constexpr (std::is_same_v<T, std::uint8_t> && Order == 0) {
        // A byte sum alone: sums of absolute differences from 0 add eight bytes into each 64-bit half.
        __m128i total = _mm_setzero_si128();
        for (; c + 16 <= count; c += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + c));
            total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
        }
        alignas(16) std::int64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), total);
        s[0] += halves[0] + halves[1];
    } else if constexpr (Order <= 2) {
        while (count - c >= chunk_columns) {
            const std::int32_t m = std::min(block_chunks, (count - c) / chunk_columns);
            BlockSums lanes;
            block_sse2<T, Order>(pixels + c, m, lanes);
            std::int64_t b[Order + 1];
            block_to_sums<Order>(m, lanes, b);
            add_block<Order>(c, b, s);
            c += m * chunk_columns;
        }
    } else {
        for (; c + chunk_columns <= count; c += chunk_columns) {
            std::int32_t t[4];
            chunk_sums<T, Order>(pixels + c, t);
            add_chunk<Order>(c + chunk_columns / 2, t, s);
        }
    }
    add_columns<T, Order>(pixels, c, count, s);
}
#endif

#if defined(DRAVIX_MOMENTS_AVX2)

DRAVIX_TARGET_AVX2 inline __m256i weights_avx2(const std::array<std::int16_t, chunk_columns>& table,
                                               int vector) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.data() + 16 * vector));
}

DRAVIX_TARGET_AVX2 inline void load_chunk_avx2(const std::int16_t* pixels, __m256i (&v)[2]) {
    v[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    v[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16));
}

DRAVIX_TARGET_AVX2 inline void load_chunk_avx2(const std::uint8_t* pixels, __m256i (&v)[2]) {
    v[0] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
    v[1] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)));
}

// The two 128-bit halves of a vector of 32-bit sums, added lane by lane.
DRAVIX_TARGET_AVX2 inline __m128i fold(__m256i x) {
    return _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

// As chunk_sums, on two 16-lane vectors.
template <typename T, int Order>
DRAVIX_TARGET_AVX2 inline void chunk_sums_avx2(const T* pixels, std::int32_t (&t)[4]) {
    __m256i v[2];
    load_chunk_avx2(pixels, v);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i t0 = _mm256_add_epi32(_mm256_madd_epi16(v[0], ones), _mm256_madd_epi16(v[1], ones));
    __m256i t1 = _mm256_setzero_si256();
    __m256i t2 = _mm256_setzero_si256();
    __m256i t3 = _mm256_setzero_si256();
    if constexpr (Order >= 1) {
        t1 = _mm256_add_epi32(_mm256_madd_epi16(v[0], weights_avx2(chunk_u1, 0)),
                              _mm256_madd_epi16(v[1], weights_avx2(chunk_u1, 1)));
    }
    if constexpr (Order >= 2) {
        t2 = _mm256_add_epi32(_mm256_madd_epi16(v[0], weights_avx2(chunk_u2, 0)),
                              _mm256_madd_epi16(v[1], weights_avx2(chunk_u2, 1)));
    }
    if constexpr (Order >= 3) {
        t3 = _mm256_add_epi32(_mm256_madd_epi16(v[0], weights_avx2(chunk_u3, 0)),
                              _mm256_madd_epi16(v[1], weights_avx2(chunk_u3, 1)));
    }
    // Fold the two halves, then the four lanes of each sum as in the SSE2 chunk.
    const __m128i h0 = fold(t0);
    const __m128i h1 = fold(t1);
    const __m128i h2 = fold(t2);
    const __m128i h3 = fold(t3);
    const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(h0, h1), _mm_unpackhi_epi32(h0, h1));
    const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(h2, h3), _mm_unpackhi_epi32(h2, h3));
    const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), total);
}

// The eight 32-bit lanes of v, added in 64 bits: each half widened, then folded.
DRAVIX_TARGET_AVX2 inline std::int64_t lane_total_avx2(__m256i v) {
    const __m256i quads = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                           _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(quads), _mm256_extracti128_si256(quads, 1));
    const __m128i total = _mm_add_epi64(pairs, _mm_unpackhi_epi64(pairs, pairs));
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    return lanes[0];
}

// One block of m chunks (two 16-lane vectors each) on AVX2; as block_sse2.
template <typename T, int Order>
DRAVIX_TARGET_AVX2 void block_avx2(const T* pixels, std::int32_t m, BlockSums& sums) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i T0 = _mm256_setzero_si256();
    __m256i P0 = _mm256_setzero_si256();
    __m256i Q0 = _mm256_setzero_si256();
    __m256i T1 = _mm256_setzero_si256();
    __m256i P1 = _mm256_setzero_si256();
    __m256i T2 = _mm256_setzero_si256();
    for (std::int32_t c = 0; c < m; ++c) {
        __m256i v[2];
        load_chunk_avx2(pixels + chunk_columns * c, v);
        T0 = _mm256_add_epi32(T0,
                              _mm256_add_epi32(_mm256_madd_epi16(v[0], ones), _mm256_madd_epi16(v[1], ones)));
        if constexpr (Order >= 1) {
            P0 = _mm256_add_epi32(P0, T0);
            T1 = _mm256_add_epi32(T1,
                                  _mm256_add_epi32(_mm256_madd_epi16(v[0], weights_avx2(chunk_u1, 0)),
                                                   _mm256_madd_epi16(v[1], weights_avx2(chunk_u1, 1))));
        }
        if constexpr (Order >= 2) {
            Q0 = _mm256_add_epi32(Q0, P0);
            P1 = _mm256_add_epi32(P1, T1);
            T2 = _mm256_add_epi32(T2,
                                  _mm256_add_epi32(_mm256_madd_epi16(v[0], weights_avx2(chunk_u2, 0)),
                                                   _mm256_madd_epi16(v[1], weights_avx2(chunk_u2, 1))));
        }
    }
    sums.T0 = lane_total_avx2(T0);
    if constexpr (Order >= 1) {
        sums.P0 = lane_total_avx2(P0);
        sums.T1 = lane_total_avx2(T1);
    }
    if constexpr (Order >= 2) {
        sums.Q0 = lane_total_avx2(Q0);
        sums.P1 = lane_total_avx2(P1);
        sums.T2 = lane_total_avx2(T2);
    }
}

template <typename T, int Order>
DRAVIX_TARGET_AVX2 void span_avx2(const T* pixels, std::int32_t count, std::int64_t (&s)[Order + 1]) {
    std::int32_t c = 0;
    if constexpr (std::is_same_v<T, std::uint8_t> && Order == 0) {
        __m256i total = _mm256_setzero_si256();
        for (; c + 32 <= count; c += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + c));
            total = _mm256_add_epi64(total, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
        }
        alignas(32) std::int64_t quarters[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(quarters), total);
        s[0] += quarters[0] + quarters[1] + quarters[2] + quarters[3];
    } else if constexpr (Order <= 2) {
        while (count - c >= chunk_columns) {
            const std::int32_t m = std::min(block_chunks, (count - c) / chunk_columns);
            BlockSums lanes;
            block_avx2<T, Order>(pixels + c, m, lanes);
            std::int64_t b[Order + 1];
            block_to_sums<Order>(m, lanes, b);
            add_block<Order>(c, b, s);
            c += m * chunk_columns;
        }
    } else {
        for (; c + chunk_columns <= count; c += chunk_columns) {
            std::int32_t t[4];
            chunk_sums_avx2<T, Order>(pixels + c, t);
            add_chunk<Order>(c + chunk_columns / 2, t, s);
        }
    }
    add_columns<T, Order>(pixels, c, count, s);
}

#endif

template <typename T, int Order>
using SpanFunction = void (*)(const T*, std::int32_t, std::int64_t (&)[Order + 1]);

// M(k, n) += y^n * R_k for one row.
template <typename T, int Order, SpanFunction<T, Order> Span>
void sum_row(const T* row, std::int32_t width, std::int64_t y, Sums128& M) {
    Int128 R[Order + 1] = {};
    for (std::int32_t x0 = 0; x0 < width; x0 += std::min(span_columns, width - x0)) {
        std::int64_t s[Order + 1] = {};
        Span(row + x0, std::min(span_columns, width - x0), s);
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
    switch (sums.path) {
#if defined(DRAVIX_MOMENTS_AVX2)
    case VectorPath::avx2:
        sum_row<T, Order, span_avx2<T, Order>>(row, sums.width, sums.rows, sums.M);
        return;
#endif
#if defined(__SSE2__)
    case VectorPath::sse2:
        sum_row<T, Order, span_sse2<T, Order>>(row, sums.width, sums.rows, sums.M);
        return;
#endif
    default:
        sum_row<T, Order, span_scalar<T, Order>>(row, sums.width, sums.rows, sums.M);
        return;
    }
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
bool integer_moments(ImageView<const T> image, MomentState& state, int order, detail::VectorPath path) {
    detail::clear(state);
    IntegerMomentSums sums;
    if (!detail::is_image(image) || !begin_moments(sums, order, image.width, path)) {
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

bool begin_moments(IntegerMomentSums& sums, int order, std::int32_t width, VectorPath path) {
    sums = IntegerMomentSums{};
    if (!detail::is_order(order) || width < 0 || width > max_image_pixels) {
        return false;
    }
    sums.order = order;
    sums.width = width;
    sums.path = usable_vector_path(path);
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
    return integer_moments(image, state, order, detail::VectorPath::automatic);
}

bool moments(ImageView<const std::int16_t> image, MomentState& state, int order) {
    return integer_moments(image, state, order, detail::VectorPath::automatic);
}

namespace detail {

bool moments(ImageView<const std::uint8_t> image, MomentState& state, int order, VectorPath path) {
    return integer_moments(image, state, order, path);
}

bool moments(ImageView<const std::int16_t> image, MomentState& state, int order, VectorPath path) {
    return integer_moments(image, state, order, path);
}

} // namespace detail

bool moments_reference(ImageView<const std::uint8_t> image, MomentState& state, int order) {
    return integer_reference(image, state, order);
}

bool moments_reference(ImageView<const std::int16_t> image, MomentState& state, int order) {
    return integer_reference(image, state, order);
}

} // namespace dravix::imaging
