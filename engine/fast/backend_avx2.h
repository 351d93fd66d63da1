// The AVX2 backend of the row stages: sixteen pixels per chunk in one 256-bit register. Compiled only
// in the AVX2 translation unit and run only where the processor has AVX2. AVX2 packs and unpacks work
// within each 128-bit lane: an unpack followed by a pack restores the pixel order, and the byte masks
// are put back in order by a 64-bit permute.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dravix::fast {
namespace {

struct Avx2Backend {
    static constexpr int lanes = 16;

    using I16 = __m256i;
    // As in the SSE2 backend.
    struct Weights {
        __m256i low;
    };

    static I16 load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::int16_t* p, I16 a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    // Non-temporal stores, to 32-byte aligned addresses.
    static void stream(std::int16_t* p, I16 a) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), a); }
    static void stream_bytes(std::uint8_t* p, __m128i bytes) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), bytes);
    }
    template <bool Stream>
    static void put(float* p, __m256 v) {
        if constexpr (Stream) {
            _mm256_stream_ps(p, v);
        } else {
            _mm256_storeu_ps(p, v);
        }
    }
    static I16 widen(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static I16 zero() { return _mm256_setzero_si256(); }
    static I16 splat(std::int16_t value) { return _mm256_set1_epi16(value); }

    static I16 adds(I16 a, I16 b) { return _mm256_adds_epi16(a, b); }
    static I16 subs(I16 a, I16 b) { return _mm256_subs_epi16(a, b); }
    static I16 greater(I16 a, I16 b) { return _mm256_cmpgt_epi16(a, b); }
    static I16 both(I16 a, I16 b) { return _mm256_and_si256(a, b); }
    static bool any(I16 mask) { return _mm256_testz_si256(mask, mask) == 0; }

    static I16 smooth5(I16 a, I16 b, I16 c, I16 d, I16 e) {
        const __m256i outer = _mm256_mullo_epi16(_mm256_add_epi16(a, e), _mm256_set1_epi16(31));
        const __m256i inner = _mm256_mullo_epi16(_mm256_add_epi16(b, d), _mm256_set1_epi16(60));
        const __m256i centre = _mm256_mullo_epi16(c, _mm256_set1_epi16(74));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(outer, inner), centre), 8);
    }

    static I16 derive5(I16 m2, I16 m1, I16 p1, I16 p2) {
        const __m256i d1 = _mm256_sub_epi16(p1, m1);
        const __m256i d2 = _mm256_sub_epi16(p2, m2);
        const __m256i tail = _mm256_mullo_epi16(_mm256_add_epi16(d1, d2), _mm256_set1_epi16(-29));
        return _mm256_add_epi16(d1, _mm256_srai_epi16(tail, 8));
    }

    static Weights weights(std::int32_t a, std::int32_t b) {
        const auto low = [](std::int32_t w) { return static_cast<std::uint32_t>(w) & 0xFFFFu; };
        return {_mm256_set1_epi32(static_cast<int>(low(a) | low(b) << 16))};
    }
    template <int High>
    static __m256i blend_pairs(__m256i pairs, const Weights& w) {
        __m256i sum = _mm256_madd_epi16(pairs, w.low);
        if constexpr ((High & 1) != 0) {
            sum = _mm256_add_epi32(sum, _mm256_slli_epi32(pairs, 16));
        }
        if constexpr ((High & 2) != 0) {
            sum = _mm256_add_epi32(sum,
                                   _mm256_and_si256(pairs, _mm256_set1_epi32(static_cast<int>(0xFFFF0000u))));
        }
        const __m256i m = _mm256_add_epi32(sum, _mm256_set1_epi32(1));
        return _mm256_srli_epi32(_mm256_add_epi32(m, _mm256_srli_epi32(m, 16)), 16);
    }
    template <int High>
    static I16 blend(I16 a, I16 b, const Weights& w) {
        return _mm256_packs_epi32(blend_pairs<High>(_mm256_unpacklo_epi16(a, b), w),
                                  blend_pairs<High>(_mm256_unpackhi_epi16(a, b), w));
    }

    static I16 mul_sat(I16 a, I16 b) {
        const __m256i lo = _mm256_mullo_epi16(a, b);
        const __m256i hi = _mm256_mulhi_epi16(a, b);
        return _mm256_packs_epi32(_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi));
    }
    static I16 square_sat(I16 a) {
        const __m256i u = _mm256_mullo_epi16(a, a);
        return _mm256_min_epu16(u, _mm256_set1_epi16(32767));
    }

    // a x s saturated, for a and s in 0..32767: the low product where a <= limit, else 32767.
    static I16 scale_sat(I16 a, I16 s, I16 limit) {
        return _mm256_blendv_epi8(
            _mm256_mullo_epi16(a, s), _mm256_set1_epi16(32767), _mm256_cmpgt_epi16(a, limit));
    }

    // Two masks in one pack: after the permute the low half holds m, the high half n.
    static void store_masks(std::uint8_t* p, I16 m, std::uint8_t* q, I16 n) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(m, n), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(packed, 1));
    }
    static void store_mask(std::uint8_t* p, I16 mask) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(mask, mask), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
    // The sixteen mask bytes of a chunk, in pixel order.
    static __m128i mask_bytes(I16 mask) {
        return _mm_packs_epi16(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
    }
    template <bool Stream>
    static void store_zero_floats(float* p) {
        put<Stream>(p, _mm256_setzero_ps());
        put<Stream>(p + 8, _mm256_setzero_ps());
    }

    static __m256i low_to_32(I16 a) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(a)); }
    static __m256i high_to_32(I16 a) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(a, 1)); }

    template <bool Stream>
    static void flow_eighth(__m256i h, __m256i v, __m256i g, __m256i live, float* horz, float* vert) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 gf = _mm256_cvtepi32_ps(g);
        const __m256 keep = _mm256_castsi256_ps(live);
        put<Stream>(horz, _mm256_and_ps(_mm256_xor_ps(_mm256_div_ps(_mm256_cvtepi32_ps(h), gf), sign), keep));
        put<Stream>(vert, _mm256_and_ps(_mm256_xor_ps(_mm256_div_ps(_mm256_cvtepi32_ps(v), gf), sign), keep));
    }
    template <bool Stream>
    static void flow_components(I16 h, I16 v, I16 g, I16 live, float* horz, float* vert) {
        flow_eighth<Stream>(low_to_32(h), low_to_32(v), low_to_32(g), low_to_32(live), horz, vert);
        flow_eighth<Stream>(
            high_to_32(h), high_to_32(v), high_to_32(g), high_to_32(live), horz + 8, vert + 8);
    }

    // |t| x inverse_sqrt[g] in double precision, four lanes per gather. g is never negative, so every
    // index lies inside the table, live or not.
    // Four table entries by 32-bit index, moved to general registers two at a time: on the processors
    // at hand that is faster than a hardware gather or a round trip of the indices through memory.
    static __m256d lookup4(const double* table, __m128i index) {
#if defined(__x86_64__)
        const auto i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
        const auto i23 = static_cast<std::uint64_t>(_mm_extract_epi64(index, 1));
        const __m128d lo = _mm_loadh_pd(_mm_load_sd(table + (i01 & 0xFFFFFFFFu)), table + (i01 >> 32));
        const __m128d hi = _mm_loadh_pd(_mm_load_sd(table + (i23 & 0xFFFFFFFFu)), table + (i23 >> 32));
#else
        const __m128d lo =
            _mm_loadh_pd(_mm_load_sd(table + _mm_cvtsi128_si32(index)), table + _mm_extract_epi32(index, 1));
        const __m128d hi = _mm_loadh_pd(_mm_load_sd(table + _mm_extract_epi32(index, 2)),
                                        table + _mm_extract_epi32(index, 3));
#endif
        return _mm256_set_m128d(hi, lo);
    }
    // |t| x inverse_sqrt[g] in double precision. g is never negative, so every index lies inside the
    // table, live or not.
    static __m256 magnitude_eighth(__m256i t, __m256i g, const double* inverse_sqrt) {
        const __m256d lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(t)),
                                         lookup4(inverse_sqrt, _mm256_castsi256_si128(g)));
        const __m256d hi = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(t, 1)),
                                         lookup4(inverse_sqrt, _mm256_extracti128_si256(g, 1)));
        return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
    }
    template <bool Stream>
    static void flow_magnitude(I16 t, I16 g, I16 live, const double* inverse_sqrt, float* magnitude) {
        const __m256i a = _mm256_abs_epi16(t);
        put<Stream>(magnitude,
                    _mm256_and_ps(magnitude_eighth(low_to_32(a), low_to_32(g), inverse_sqrt),
                                  _mm256_castsi256_ps(low_to_32(live))));
        put<Stream>(magnitude + 8,
                    _mm256_and_ps(magnitude_eighth(high_to_32(a), high_to_32(g), inverse_sqrt),
                                  _mm256_castsi256_ps(high_to_32(live))));
    }
};

} // namespace
} // namespace dravix::fast
