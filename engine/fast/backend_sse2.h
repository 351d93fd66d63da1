// The SSE2 backend of the row stages: sixteen pixels per chunk as two 8-lane halves, so that a chunk
// fills whole 16-byte mask stores. Baseline of every x86 build, i686 included. Included into an
// anonymous namespace by the kernel translation unit that instantiates it.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dravix::fast {
namespace {

struct Sse2Backend {
    static constexpr int lanes = 16;

    struct I16 {
        __m128i lo; // pixels 0..7
        __m128i hi; // pixels 8..15
    };
    // The weights as the int16 pairs madd takes: w - 65536 for a weight of 32768 or more; the
    // template argument High of blend (bit 0 for a, bit 1 for b) says which ones need 65536 added back.
    struct Weights {
        __m128i low;
    };

    static I16 load(const std::int16_t* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))};
    }
    static void store(std::int16_t* p, I16 a) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), a.hi);
    }
    // Non-temporal stores, to 16-byte aligned addresses.
    static void stream(std::int16_t* p, I16 a) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), a.lo);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 8), a.hi);
    }
    static void stream_bytes(std::uint8_t* p, __m128i bytes) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), bytes);
    }
    template <bool Stream>
    static void put(float* p, __m128 v) {
        if constexpr (Stream) {
            _mm_stream_ps(p, v);
        } else {
            _mm_storeu_ps(p, v);
        }
    }
    static I16 widen(const std::uint8_t* p) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i zero = _mm_setzero_si128();
        return {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
    }
    static I16 zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    static I16 splat(std::int16_t value) { return {_mm_set1_epi16(value), _mm_set1_epi16(value)}; }

    static I16 adds(I16 a, I16 b) { return {_mm_adds_epi16(a.lo, b.lo), _mm_adds_epi16(a.hi, b.hi)}; }
    static I16 subs(I16 a, I16 b) { return {_mm_subs_epi16(a.lo, b.lo), _mm_subs_epi16(a.hi, b.hi)}; }
    static I16 greater(I16 a, I16 b) { return {_mm_cmpgt_epi16(a.lo, b.lo), _mm_cmpgt_epi16(a.hi, b.hi)}; }
    static I16 both(I16 a, I16 b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }
    static bool any(I16 mask) { return _mm_movemask_epi8(_mm_or_si128(mask.lo, mask.hi)) != 0; }

    // Unsigned 16-bit arithmetic: for values in 0..255 the sum stays below 65281.
    static __m128i smooth5(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e) {
        const __m128i outer = _mm_mullo_epi16(_mm_add_epi16(a, e), _mm_set1_epi16(31));
        const __m128i inner = _mm_mullo_epi16(_mm_add_epi16(b, d), _mm_set1_epi16(60));
        const __m128i centre = _mm_mullo_epi16(c, _mm_set1_epi16(74));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(outer, inner), centre), 8);
    }
    static I16 smooth5(I16 a, I16 b, I16 c, I16 d, I16 e) {
        return {smooth5(a.lo, b.lo, c.lo, d.lo, e.lo), smooth5(a.hi, b.hi, c.hi, d.hi, e.hi)};
    }

    // 227 d1 - 29 d2 = 256 d1 - 29 (d1 + d2), so floor(/256) is d1 + ((-29 (d1 + d2)) >> 8), every term
    // within 16 bits for d1, d2 in -255..255.
    static __m128i derive5(__m128i m2, __m128i m1, __m128i p1, __m128i p2) {
        const __m128i d1 = _mm_sub_epi16(p1, m1);
        const __m128i d2 = _mm_sub_epi16(p2, m2);
        const __m128i tail = _mm_mullo_epi16(_mm_add_epi16(d1, d2), _mm_set1_epi16(-29));
        return _mm_add_epi16(d1, _mm_srai_epi16(tail, 8));
    }
    static I16 derive5(I16 m2, I16 m1, I16 p1, I16 p2) {
        return {derive5(m2.lo, m1.lo, p1.lo, p2.lo), derive5(m2.hi, m1.hi, p1.hi, p2.hi)};
    }

    static Weights weights(std::int32_t a, std::int32_t b) {
        const auto low = [](std::int32_t w) { return static_cast<std::uint32_t>(w) & 0xFFFFu; };
        return {_mm_set1_epi32(static_cast<int>(low(a) | low(b) << 16))};
    }
    // Four sums S = a x wa + b x wb (below 2^24) from interleaved (a, b) pairs, then the exact quotient
    // floor(S / 65535) = (m + (m >> 16)) >> 16 with m = S + 1. A pair a | b << 16 gives 65536 a as
    // pair << 16 and 65536 b as pair & 0xFFFF0000.
    template <int High>
    static __m128i blend_pairs(__m128i pairs, const Weights& w) {
        __m128i sum = _mm_madd_epi16(pairs, w.low);
        if constexpr ((High & 1) != 0) {
            sum = _mm_add_epi32(sum, _mm_slli_epi32(pairs, 16));
        }
        if constexpr ((High & 2) != 0) {
            sum = _mm_add_epi32(sum, _mm_and_si128(pairs, _mm_set1_epi32(static_cast<int>(0xFFFF0000u))));
        }
        const __m128i m = _mm_add_epi32(sum, _mm_set1_epi32(1));
        return _mm_srli_epi32(_mm_add_epi32(m, _mm_srli_epi32(m, 16)), 16);
    }
    template <int High>
    static __m128i blend(__m128i a, __m128i b, const Weights& w) {
        return _mm_packs_epi32(blend_pairs<High>(_mm_unpacklo_epi16(a, b), w),
                               blend_pairs<High>(_mm_unpackhi_epi16(a, b), w));
    }
    template <int High>
    static I16 blend(I16 a, I16 b, const Weights& w) {
        return {blend<High>(a.lo, b.lo, w), blend<High>(a.hi, b.hi, w)};
    }

    // The full 32-bit products, packed back with signed saturation.
    static __m128i mul_sat(__m128i a, __m128i b) {
        const __m128i lo = _mm_mullo_epi16(a, b);
        const __m128i hi = _mm_mulhi_epi16(a, b);
        return _mm_packs_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
    }
    static I16 mul_sat(I16 a, I16 b) { return {mul_sat(a.lo, b.lo), mul_sat(a.hi, b.hi)}; }
    // For |a| <= 255 the square fits unsigned 16 bits; min(u, 32767) is u - max(u - 32767, 0).
    static __m128i square_sat(__m128i a) {
        const __m128i u = _mm_mullo_epi16(a, a);
        return _mm_sub_epi16(u, _mm_subs_epu16(u, _mm_set1_epi16(32767)));
    }
    static I16 square_sat(I16 a) { return {square_sat(a.lo), square_sat(a.hi)}; }

    // a x s saturated, for a and s in 0..32767: the low product where a <= limit, else 32767.
    static __m128i scale_sat(__m128i a, __m128i s, __m128i limit) {
        const __m128i over = _mm_cmpgt_epi16(a, limit);
        return _mm_or_si128(_mm_andnot_si128(over, _mm_mullo_epi16(a, s)),
                            _mm_and_si128(over, _mm_set1_epi16(32767)));
    }
    static I16 scale_sat(I16 a, I16 s, I16 limit) {
        return {scale_sat(a.lo, s.lo, limit.lo), scale_sat(a.hi, s.hi, limit.hi)};
    }

    static void store_masks(std::uint8_t* p, I16 m, std::uint8_t* q, I16 n) {
        store_mask(p, m);
        store_mask(q, n);
    }
    static void store_mask(std::uint8_t* p, I16 mask) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi16(mask.lo, mask.hi));
    }
    // The sixteen mask bytes of a chunk, in pixel order.
    static __m128i mask_bytes(I16 mask) { return _mm_packs_epi16(mask.lo, mask.hi); }
    template <bool Stream>
    static void store_zero_floats(float* p) {
        const __m128 zero = _mm_setzero_ps();
        for (int i = 0; i < 16; i += 4) {
            put<Stream>(p + i, zero);
        }
    }

    // Sign-extends four 16-bit lanes (the low or high half of a) to 32 bits.
    static __m128i low_to_32(__m128i a) { return _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16); }
    static __m128i high_to_32(__m128i a) { return _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16); }

    // -(h / g) in single precision where live, +0.0 elsewhere (see the scalar backend).
    template <bool Stream>
    static void flow_quarter(__m128i h, __m128i v, __m128i g, __m128i live, float* horz, float* vert) {
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 gf = _mm_cvtepi32_ps(g);
        const __m128 keep = _mm_castsi128_ps(live);
        put<Stream>(horz, _mm_and_ps(_mm_xor_ps(_mm_div_ps(_mm_cvtepi32_ps(h), gf), sign), keep));
        put<Stream>(vert, _mm_and_ps(_mm_xor_ps(_mm_div_ps(_mm_cvtepi32_ps(v), gf), sign), keep));
    }
    template <bool Stream>
    static void flow_half(__m128i h, __m128i v, __m128i g, __m128i live, float* horz, float* vert) {
        flow_quarter<Stream>(low_to_32(h), low_to_32(v), low_to_32(g), low_to_32(live), horz, vert);
        flow_quarter<Stream>(
            high_to_32(h), high_to_32(v), high_to_32(g), high_to_32(live), horz + 4, vert + 4);
    }
    template <bool Stream>
    static void flow_components(I16 h, I16 v, I16 g, I16 live, float* horz, float* vert) {
        flow_half<Stream>(h.lo, v.lo, g.lo, live.lo, horz, vert);
        flow_half<Stream>(h.hi, v.hi, g.hi, live.hi, horz + 8, vert + 8);
    }

    // |t| x inverse_sqrt[g] in double precision, two lanes at a time, the table entries fetched by
    // 16-bit index (g is never negative, so every index lies inside the table, live or not).
    template <int Lane>
    static __m128d lookup2(const double* table, __m128i g) {
        return _mm_loadh_pd(_mm_load_sd(table + _mm_extract_epi16(g, Lane)),
                            table + _mm_extract_epi16(g, Lane + 1));
    }
    template <bool Stream>
    static void
    magnitude_half(__m128i t, __m128i g, __m128i live, const double* inverse_sqrt, float* magnitude) {
        const __m128i t_lo = low_to_32(t);
        const __m128i t_hi = high_to_32(t);
        const __m128d m0 = _mm_mul_pd(_mm_cvtepi32_pd(t_lo), lookup2<0>(inverse_sqrt, g));
        const __m128d m1 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(t_lo, 8)), lookup2<2>(inverse_sqrt, g));
        const __m128d m2 = _mm_mul_pd(_mm_cvtepi32_pd(t_hi), lookup2<4>(inverse_sqrt, g));
        const __m128d m3 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(t_hi, 8)), lookup2<6>(inverse_sqrt, g));
        put<Stream>(
            magnitude,
            _mm_and_ps(_mm_movelh_ps(_mm_cvtpd_ps(m0), _mm_cvtpd_ps(m1)), _mm_castsi128_ps(low_to_32(live))));
        put<Stream>(magnitude + 4,
                    _mm_and_ps(_mm_movelh_ps(_mm_cvtpd_ps(m2), _mm_cvtpd_ps(m3)),
                               _mm_castsi128_ps(high_to_32(live))));
    }
    static __m128i abs16(__m128i a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }
    template <bool Stream>
    static void flow_magnitude(I16 t, I16 g, I16 live, const double* inverse_sqrt, float* magnitude) {
        magnitude_half<Stream>(abs16(t.lo), g.lo, live.lo, inverse_sqrt, magnitude);
        magnitude_half<Stream>(abs16(t.hi), g.hi, live.hi, inverse_sqrt, magnitude + 8);
    }
};

} // namespace
} // namespace dravix::fast
