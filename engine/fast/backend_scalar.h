// The one-pixel backend of the row stages: plain integer and floating-point code with the exact
// semantics every vector backend reproduces. It handles the columns a vector chunk does not cover and
// whole rows narrower than one chunk. Included by each kernel translation unit into an anonymous
// namespace, so each unit compiles its own copy with its own instruction set.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dravix::fast {
namespace {

struct ScalarBackend {
    static constexpr int lanes = 1;

    // One 16-bit lane. Arithmetic wraps modulo 2^16 unless the operation says it saturates.
    struct I16 {
        std::int16_t v;
    };
    struct Weights {
        std::uint32_t a;
        std::uint32_t b;
    };

    static std::int16_t wrap(std::int32_t value) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    }
    static std::int16_t clamp16(std::int32_t value) {
        return static_cast<std::int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    }

    static I16 load(const std::int16_t* p) { return {*p}; }
    static void store(std::int16_t* p, I16 a) { *p = a.v; }
    static I16 widen(const std::uint8_t* p) { return {static_cast<std::int16_t>(*p)}; }
    static I16 zero() { return {0}; }
    static I16 splat(std::int16_t value) { return {value}; }

    static I16 adds(I16 a, I16 b) { return {clamp16(a.v + b.v)}; }
    static I16 subs(I16 a, I16 b) { return {clamp16(a.v - b.v)}; }
    static I16 greater(I16 a, I16 b) { return {static_cast<std::int16_t>(a.v > b.v ? -1 : 0)}; }
    static I16 both(I16 a, I16 b) { return {static_cast<std::int16_t>(a.v & b.v)}; }
    static bool any(I16 mask) { return mask.v != 0; }

    // (31 (a + e) + 60 (b + d) + 74 c) >> 8 for values in 0..255: the sum stays below 65281.
    static I16 smooth5(I16 a, I16 b, I16 c, I16 d, I16 e) {
        const std::int32_t sum = 31 * (a.v + e.v) + 60 * (b.v + d.v) + 74 * c.v;
        return {static_cast<std::int16_t>(sum >> 8)};
    }

    // floor((227 (p1 - m1) - 29 (p2 - m2)) / 256), the derivative kernel on its four nonzero taps.
    static I16 derive5(I16 m2, I16 m1, I16 p1, I16 p2) {
        const std::int32_t sum = 227 * (p1.v - m1.v) - 29 * (p2.v - m2.v);
        return {clamp16(sum >> 8)}; // arithmetic shift: floor for negative sums too
    }

    static Weights weights(std::int32_t a, std::int32_t b) {
        return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
    }
    // (a x wa + b x wb) / 65535, truncated, for values in 0..255 and wa + wb <= 65535. High is the
    // vector backends' split of the weights; plain division needs none.
    template <int High>
    static I16 blend(I16 a, I16 b, Weights w) {
        const std::uint32_t sum =
            static_cast<std::uint32_t>(a.v) * w.a + static_cast<std::uint32_t>(b.v) * w.b;
        return {static_cast<std::int16_t>(sum / 65535u)};
    }

    static I16 mul_sat(I16 a, I16 b) { return {clamp16(a.v * b.v)}; }
    static I16 square_sat(I16 a) { return {clamp16(a.v * a.v)}; }

    // a x s saturated, for a and s in 0..32767; limit is the largest a whose product stays in range.
    static I16 scale_sat(I16 a, I16 s, I16 limit) {
        return a.v > limit.v ? I16{32767} : I16{static_cast<std::int16_t>(a.v * s.v)};
    }

    static void store_mask(std::uint8_t* p, I16 mask) { *p = static_cast<std::uint8_t>(mask.v); }
    static void store_masks(std::uint8_t* p, I16 m, std::uint8_t* q, I16 n) {
        store_mask(p, m);
        store_mask(q, n);
    }
    // Stream is the vector backends' choice of store; this backend has plain stores only.
    template <bool Stream>
    static void store_zero_floats(float* p) {
        *p = 0.0f;
    }

    // -(h / g) in single precision where live, +0.0 elsewhere; equal to the double-precision quotient
    // rounded to float for every 16-bit h and every g in 1..32767.
    template <bool Stream>
    static void flow_components(I16 h, I16 v, I16 g, I16 live, float* horz, float* vert) {
        if (live.v != 0) {
            const float gf = static_cast<float>(g.v);
            *horz = -(static_cast<float>(h.v) / gf);
            *vert = -(static_cast<float>(v.v) / gf);
        } else {
            *horz = 0.0f;
            *vert = 0.0f;
        }
    }

    // |t| / sqrt(g) as |t| x (1 / sqrt(g)) in double precision where live, +0.0 elsewhere.
    template <bool Stream>
    static void flow_magnitude(I16 t, I16 g, I16 live, const double* inverse_sqrt, float* magnitude) {
        if (live.v != 0) {
            const double a = static_cast<double>(t.v < 0 ? -t.v : t.v);
            *magnitude = static_cast<float>(a * inverse_sqrt[g.v]);
        } else {
            *magnitude = 0.0f;
        }
    }
};

} // namespace
} // namespace dravix::fast
