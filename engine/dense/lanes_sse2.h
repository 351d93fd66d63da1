// The SSE2 backend of the dense-flow kernels: eight float lanes as two 128-bit registers. The baseline
// of every x86 build, i686 included. Included by the baseline kernel unit into an anonymous namespace.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace dravix::dense {
namespace {

struct Sse2Lanes {
    struct F8 {
        __m128 lo;
        __m128 hi;
    };

    static F8 load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void store(float* p, const F8& a) {
        _mm_storeu_ps(p, a.lo);
        _mm_storeu_ps(p + 4, a.hi);
    }
    static F8 widen(const std::uint8_t* p) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)),
                _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero))};
    }
    static F8 splat(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
    static F8 add(const F8& a, const F8& b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
    static F8 sub(const F8& a, const F8& b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
    static F8 mul(const F8& a, const F8& b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
    static F8 div(const F8& a, const F8& b) { return {_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)}; }
    static F8 max(const F8& a, const F8& b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
    static F8 min(const F8& a, const F8& b) { return {_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)}; }
    static F8 abs(const F8& a) {
        // Clearing the sign bit is what the plain backend's comparison gives, -0 and NaN aside, which
        // no caller passes through abs.
        const __m128 sign = _mm_set1_ps(-0.0f);
        return {_mm_andnot_ps(sign, a.lo), _mm_andnot_ps(sign, a.hi)};
    }
    // As the plain backend's tree. Within a half: (l0 + l1) and (l2 + l3) from the even and odd lanes,
    // then their sum; the halves added last.
    static void totals(const F8& a, const F8& b, const F8& c, float* out) {
        const auto quarter_tree = [](__m128 x, __m128 y) { // {x0+x1, x2+x3, y0+y1, y2+y3}
            return _mm_add_ps(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)),
                              _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        const __m128 ab_lo = quarter_tree(a.lo, b.lo);
        const __m128 ab_hi = quarter_tree(a.hi, b.hi);
        const __m128 cc_lo = quarter_tree(c.lo, c.lo);
        const __m128 cc_hi = quarter_tree(c.hi, c.hi);
        // {(a0+a1)+(a2+a3), (b0+b1)+(b2+b3), (c..), (c..)} for each half.
        const __m128 lo = quarter_tree(ab_lo, cc_lo);
        const __m128 hi = quarter_tree(ab_hi, cc_hi);
        float r[4];
        _mm_storeu_ps(r, _mm_add_ps(lo, hi));
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
    }
    static F8 evens(const F8& a, const F8& b) {
        return {_mm_shuffle_ps(a.lo, a.hi, _MM_SHUFFLE(2, 0, 2, 0)),
                _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(2, 0, 2, 0))};
    }
    static F8 pair_sums(const F8& a, const F8& b) {
        const __m128 a_even = _mm_shuffle_ps(a.lo, a.hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 a_odd = _mm_shuffle_ps(a.lo, a.hi, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 b_even = _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b_odd = _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(3, 1, 3, 1));
        return {_mm_add_ps(a_even, a_odd), _mm_add_ps(b_even, b_odd)};
    }
    static void store_interleaved(float* p, const F8& a, const F8& b) {
        _mm_storeu_ps(p, _mm_unpacklo_ps(a.lo, b.lo));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(a.lo, b.lo));
        _mm_storeu_ps(p + 8, _mm_unpacklo_ps(a.hi, b.hi));
        _mm_storeu_ps(p + 12, _mm_unpackhi_ps(a.hi, b.hi));
    }
};

} // namespace
} // namespace dravix::dense
