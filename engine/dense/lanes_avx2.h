// The AVX2 backend of the dense-flow kernels: eight float lanes in one 256-bit register. Compiled only
// in the AVX2 unit and run only where the processor has AVX2. No fused multiply-add: -mavx2 does not
// enable it, so each product is rounded before its sum, as in the other backends.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace dravix::dense {
namespace {

struct Avx2Lanes {
    using F8 = __m256;

    static F8 load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F8 a) { _mm256_storeu_ps(p, a); }
    static F8 widen(const std::uint8_t* p) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static F8 splat(float x) { return _mm256_set1_ps(x); }
    static F8 add(F8 a, F8 b) { return _mm256_add_ps(a, b); }
    static F8 sub(F8 a, F8 b) { return _mm256_sub_ps(a, b); }
    static F8 mul(F8 a, F8 b) { return _mm256_mul_ps(a, b); }
    static F8 div(F8 a, F8 b) { return _mm256_div_ps(a, b); }
    static F8 max(F8 a, F8 b) { return _mm256_max_ps(a, b); }
    static F8 min(F8 a, F8 b) { return _mm256_min_ps(a, b); }
    static F8 abs(F8 a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    // As the plain backend's tree: hadd pairs neighbouring lanes within each 128-bit half, twice; the
    // halves are added last.
    static void totals(F8 a, F8 b, F8 c, float* out) {
        const __m256 pairs_ab = _mm256_hadd_ps(a, b); // a0+a1 a2+a3 b0+b1 b2+b3 | a4+a5 a6+a7 b4+b5 b6+b7
        const __m256 pairs_cc = _mm256_hadd_ps(c, c);
        const __m256 quads = _mm256_hadd_ps(pairs_ab, pairs_cc); // (a0+a1)+(a2+a3) (b..) (c..) (c..) | ...
        float r[4];
        _mm_storeu_ps(r, _mm_add_ps(_mm256_castps256_ps128(quads), _mm256_extractf128_ps(quads, 1)));
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
    }
    static F8 evens(F8 a, F8 b) {
        const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); // a0 a2 b0 b2 | a4 a6 b4 b6
        return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    static F8 pair_sums(F8 a, F8 b) {
        // Within each 128-bit half: a0 a2 b0 b2 | a4 a6 b4 b6; the 64-bit permute puts a before b.
        const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 sums = _mm256_add_ps(even, odd);
        return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sums), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    static void store_interleaved(float* p, F8 a, F8 b) {
        const __m256 low = _mm256_unpacklo_ps(a, b);  // a0 b0 a1 b1 | a4 b4 a5 b5
        const __m256 high = _mm256_unpackhi_ps(a, b); // a2 b2 a3 b3 | a6 b6 a7 b7
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
};

} // namespace
} // namespace dravix::dense
