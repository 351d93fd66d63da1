// The SSE2 backends of the moment loops (moment_stages.h): integer chunks as four vectors of eight
// 16-bit lanes, double accumulators as pairs of two-lane vectors. Included into an anonymous namespace
// by the kernel unit that instantiates them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace dravix::imaging {
namespace {

struct Sse2Moments {
    using V = __m128i;
    static constexpr int lanes = 8;
    static constexpr int chunk_vectors = 4;

    static V zero() { return _mm_setzero_si128(); }
    static V ones() { return _mm_set1_epi16(1); }
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    // Eight 16-bit weights from a 16-byte aligned table.
    static V weights(const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

    static void load_chunk(const std::int16_t* pixels, V (&v)[chunk_vectors]) {
        for (int i = 0; i < chunk_vectors; ++i) {
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8 * i));
        }
    }
    static void load_chunk(const std::uint8_t* pixels, V (&v)[chunk_vectors]) {
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 2; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i));
            v[2 * i] = _mm_unpacklo_epi8(bytes, zero);
            v[2 * i + 1] = _mm_unpackhi_epi8(bytes, zero);
        }
    }

    // The four 32-bit lanes of v, added in 64 bits: each lane widened with its sign, then the halves.
    static std::int64_t lane_total(V v) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        const __m128i pairs = _mm_add_epi64(_mm_unpacklo_epi32(v, sign), _mm_unpackhi_epi32(v, sign));
        const __m128i total = _mm_add_epi64(pairs, _mm_unpackhi_epi64(pairs, pairs));
        alignas(16) std::int64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), total);
        return halves[0];
    }

    // t[j] = the sum of the four lanes of tj: a 4 x 4 transpose folded into additions.
    static void totals(V t0, V t1, V t2, V t3, std::int32_t (&t)[4]) {
        const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(t0, t1), _mm_unpackhi_epi32(t0, t1));
        const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(t2, t3), _mm_unpackhi_epi32(t2, t3));
        const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), total);
    }

    // Adds the bytes of whole groups of 16 to s0 (sums of absolute differences from 0 add eight bytes
    // into each 64-bit half); returns the columns done.
    static std::int32_t byte_sum(const std::uint8_t* pixels, std::int32_t count, std::int64_t& s0) {
        __m128i total = _mm_setzero_si128();
        std::int32_t c = 0;
        for (; c + 16 <= count; c += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + c));
            total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
        }
        alignas(16) std::int64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), total);
        s0 += halves[0] + halves[1];
        return c;
    }
};

struct Sse2Doubles {
    // Lanes (x, x + 1) and (x + 2, x + 3).
    struct V4 {
        __m128d low;
        __m128d high;
    };

    static V4 zero() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
    static V4 splat(double value) { return {_mm_set1_pd(value), _mm_set1_pd(value)}; }
    static V4 columns0123() { return {_mm_set_pd(1.0, 0.0), _mm_set_pd(3.0, 2.0)}; }
    static V4 add(V4 a, V4 b) { return {_mm_add_pd(a.low, b.low), _mm_add_pd(a.high, b.high)}; }
    static V4 mul(V4 a, V4 b) { return {_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high)}; }
    // Four floats widened to double, exactly.
    static V4 widen4(const float* p) {
        const __m128 values = _mm_loadu_ps(p);
        return {_mm_cvtps_pd(values), _mm_cvtps_pd(_mm_movehl_ps(values, values))};
    }
    static void store(double* p, V4 v) {
        _mm_storeu_pd(p, v.low);
        _mm_storeu_pd(p + 2, v.high);
    }
    // dst = src * src for the whole groups of four columns; returns the columns done.
    static std::int32_t square_columns(const float* src, float* dst, std::int32_t width) {
        std::int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128 v = _mm_loadu_ps(src + x);
            _mm_storeu_ps(dst + x, _mm_mul_ps(v, v));
        }
        return x;
    }
};

} // namespace
} // namespace dravix::imaging
