// The AVX2 backends of the moment loops (moment_stages.h): integer chunks as two vectors of sixteen
// 16-bit lanes, double accumulators as one four-lane vector. Only the unit built with -mavx2 includes
// this file.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace dravix::imaging {
namespace {

struct Avx2Moments {
    using V = __m256i;
    static constexpr int lanes = 16;
    static constexpr int chunk_vectors = 2;

    static V zero() { return _mm256_setzero_si256(); }
    static V ones() { return _mm256_set1_epi16(1); }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    // Sixteen 16-bit weights from a 32-byte aligned table.
    static V weights(const std::int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

    static void load_chunk(const std::int16_t* pixels, V (&v)[chunk_vectors]) {
        v[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
        v[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16));
    }
    static void load_chunk(const std::uint8_t* pixels, V (&v)[chunk_vectors]) {
        v[0] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
        v[1] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)));
    }

    // The eight 32-bit lanes of v, added in 64 bits: each half widened, then folded.
    static std::int64_t lane_total(V v) {
        const __m256i quads = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                                               _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
        const __m128i pairs =
            _mm_add_epi64(_mm256_castsi256_si128(quads), _mm256_extracti128_si256(quads, 1));
        const __m128i total = _mm_add_epi64(pairs, _mm_unpackhi_epi64(pairs, pairs));
        alignas(16) std::int64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), total);
        return halves[0];
    }

    // The two 128-bit halves of a vector of 32-bit sums, added lane by lane.
    static __m128i fold(V x) {
        return _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    }

    // t[j] = the sum of the eight lanes of tj: the halves folded, then a 4 x 4 transpose.
    static void totals(V t0, V t1, V t2, V t3, std::int32_t (&t)[4]) {
        const __m128i h0 = fold(t0);
        const __m128i h1 = fold(t1);
        const __m128i h2 = fold(t2);
        const __m128i h3 = fold(t3);
        const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(h0, h1), _mm_unpackhi_epi32(h0, h1));
        const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(h2, h3), _mm_unpackhi_epi32(h2, h3));
        const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), total);
    }

    // Adds the bytes of whole groups of 32 to s0; returns the columns done.
    static std::int32_t byte_sum(const std::uint8_t* pixels, std::int32_t count, std::int64_t& s0) {
        __m256i total = _mm256_setzero_si256();
        std::int32_t c = 0;
        for (; c + 32 <= count; c += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + c));
            total = _mm256_add_epi64(total, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
        }
        alignas(32) std::int64_t quarters[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(quarters), total);
        s0 += quarters[0] + quarters[1] + quarters[2] + quarters[3];
        return c;
    }
};

struct Avx2Doubles {
    using V4 = __m256d;

    static V4 zero() { return _mm256_setzero_pd(); }
    static V4 splat(double value) { return _mm256_set1_pd(value); }
    static V4 columns0123() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
    static V4 add(V4 a, V4 b) { return _mm256_add_pd(a, b); }
    static V4 mul(V4 a, V4 b) { return _mm256_mul_pd(a, b); }
    static V4 widen4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store(double* p, V4 v) { _mm256_storeu_pd(p, v); }
    // dst = src * src for the whole groups of eight columns; returns the columns done.
    static std::int32_t square_columns(const float* src, float* dst, std::int32_t width) {
        std::int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256 v = _mm256_loadu_ps(src + x);
            _mm256_storeu_ps(dst + x, _mm256_mul_ps(v, v));
        }
        return x;
    }
};

} // namespace
} // namespace dravix::imaging
