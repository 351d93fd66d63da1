// Two chunks of a vector backend side by side: thirty-two pixels, so that the two stores of a 16-bit
// image row fill one whole 64-byte cache line. The streaming stages run on it: a non-temporal store
// that leaves a line half written while other lines are being written costs a partial write to memory
// once the processor runs out of write-combining buffers, and the output step writes up to seventeen
// rows at once. The integer arithmetic is the base backend's on each half; masks and floats go half by
// half (row_stages.h).
#pragma once

#include <cstdint>
#include <utility>

namespace dravix::fast {
namespace {

template <class B>
struct PairBackend {
    using Half = B;
    static constexpr int lanes = 2 * B::lanes;

    struct I16 {
        typename B::I16 a; // pixels 0 .. B::lanes-1
        typename B::I16 b; // the next B::lanes pixels
    };
    using Weights = typename B::Weights;
    // The sixteen mask bytes of one half.
    using MaskBytes = decltype(B::mask_bytes(std::declval<typename B::I16>()));

    static I16 load(const std::int16_t* p) { return {B::load(p), B::load(p + B::lanes)}; }
    static void store(std::int16_t* p, I16 v) {
        B::store(p, v.a);
        B::store(p + B::lanes, v.b);
    }
    static void stream(std::int16_t* p, I16 v) {
        B::stream(p, v.a);
        B::stream(p + B::lanes, v.b);
    }
    static I16 widen(const std::uint8_t* p) { return {B::widen(p), B::widen(p + B::lanes)}; }
    static I16 zero() { return {B::zero(), B::zero()}; }
    static I16 splat(std::int16_t value) { return {B::splat(value), B::splat(value)}; }

    static I16 adds(I16 x, I16 y) { return {B::adds(x.a, y.a), B::adds(x.b, y.b)}; }
    static I16 subs(I16 x, I16 y) { return {B::subs(x.a, y.a), B::subs(x.b, y.b)}; }
    static I16 greater(I16 x, I16 y) { return {B::greater(x.a, y.a), B::greater(x.b, y.b)}; }
    static I16 both(I16 x, I16 y) { return {B::both(x.a, y.a), B::both(x.b, y.b)}; }

    static I16 smooth5(I16 p, I16 q, I16 r, I16 s, I16 t) {
        return {B::smooth5(p.a, q.a, r.a, s.a, t.a), B::smooth5(p.b, q.b, r.b, s.b, t.b)};
    }
    static I16 derive5(I16 m2, I16 m1, I16 p1, I16 p2) {
        return {B::derive5(m2.a, m1.a, p1.a, p2.a), B::derive5(m2.b, m1.b, p1.b, p2.b)};
    }
    static Weights weights(std::int32_t wa, std::int32_t wb) { return B::weights(wa, wb); }
    template <int High>
    static I16 blend(I16 x, I16 y, const Weights& w) {
        return {B::template blend<High>(x.a, y.a, w), B::template blend<High>(x.b, y.b, w)};
    }
    static I16 mul_sat(I16 x, I16 y) { return {B::mul_sat(x.a, y.a), B::mul_sat(x.b, y.b)}; }
    static I16 square_sat(I16 x) { return {B::square_sat(x.a), B::square_sat(x.b)}; }
    static I16 scale_sat(I16 x, I16 s, I16 limit) {
        return {B::scale_sat(x.a, s.a, limit.a), B::scale_sat(x.b, s.b, limit.b)};
    }
};

} // namespace
} // namespace dravix::fast
