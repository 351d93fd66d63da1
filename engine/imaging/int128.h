// Exact signed 128-bit integers for the moment sums of integer images: two's complement in two 64-bit
// halves, written out so that every build has them (32-bit targets have no native 128-bit type). Only
// what the moment passes need: sums, products with a signed 64-bit factor and one correctly rounded
// conversion to double. Arithmetic is modulo 2^128; the callers' bounds keep every value far inside
// the range, so modular and true results agree.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace dravix::imaging {

struct Int128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0; // the high half of the two's complement pattern

    static Int128 from(std::int64_t value) {
        return {static_cast<std::uint64_t>(value), value < 0 ? ~std::uint64_t{0} : std::uint64_t{0}};
    }
};

inline Int128 operator+(Int128 a, Int128 b) {
    Int128 sum;
    sum.low = a.low + b.low;
    sum.high = a.high + b.high + (sum.low < a.low ? 1u : 0u); // carry out of the low half
    return sum;
}

inline Int128& operator+=(Int128& a, Int128 b) {
    a = a + b;
    return a;
}

// The full 128-bit product of two unsigned 64-bit values: one instruction where the compiler has a
// 128-bit type (64-bit targets), else from four 32 x 32-bit products.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 NativeUint128;

inline Int128 multiply_wide(std::uint64_t a, std::uint64_t b) {
    const NativeUint128 product = static_cast<NativeUint128>(a) * b;
    return {static_cast<std::uint64_t>(product), static_cast<std::uint64_t>(product >> 64)};
}
#else
inline Int128 multiply_wide(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t half = 0xFFFFFFFFu;
    const std::uint64_t a0 = a & half;
    const std::uint64_t a1 = a >> 32;
    const std::uint64_t b0 = b & half;
    const std::uint64_t b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0;
    const std::uint64_t p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0;
    const std::uint64_t p11 = a1 * b1;
    // The middle column: three terms below 2^32 each, so their sum cannot wrap.
    const std::uint64_t middle = (p00 >> 32) + (p01 & half) + (p10 & half);
    return {(p00 & half) | (middle << 32), p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32)};
}
#endif

// a * b modulo 2^128. With b read as the unsigned pattern ub = b + 2^64 (b < 0), a * b = a * ub - a * 2^64,
// and a * 2^64 modulo 2^128 is the low half of a moved up.
inline Int128 operator*(Int128 a, std::int64_t b) {
    const std::uint64_t ub = static_cast<std::uint64_t>(b);
    Int128 product = multiply_wide(a.low, ub);
    product.high += a.high * ub;
    if (b < 0) {
        product.high -= a.low;
    }
    return product;
}

// The value rounded once to the nearest double, ties to even.
inline double to_double(Int128 value) {
    const bool negative = (value.high >> 63) != 0;
    std::uint64_t low = value.low;
    std::uint64_t high = value.high;
    if (negative) {
        // Two's complement negation of the pair.
        low = ~low + 1;
        high = ~high + (low == 0 ? 1u : 0u);
    }
    double magnitude = 0.0;
    if (high == 0 && low < (std::uint64_t{1} << 53)) {
        magnitude = static_cast<double>(low); // exact
    } else {
        // Keep the 53 bits from the leading one down; the dropped bits decide the rounding.
        const int top = high != 0 ? 127 - std::countl_zero(high) : 63 - std::countl_zero(low);
        const int drop = top - 52; // at least 1
        auto bit = [&](int i) { return i >= 64 ? ((high >> (i - 64)) & 1u) != 0 : ((low >> i) & 1u) != 0; };
        auto any_below = [&](int count) { // any of bits 0 .. count - 1 set
            if (count <= 0) {
                return false;
            }
            if (count <= 64) {
                return (low & (count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1)) != 0;
            }
            return low != 0 || (high & ((std::uint64_t{1} << (count - 64)) - 1)) != 0;
        };
        std::uint64_t mantissa = drop >= 64 ? high >> (drop - 64) : (low >> drop) | (high << (64 - drop));
        if (bit(drop - 1) && (any_below(drop - 1) || (mantissa & 1u) != 0)) {
            ++mantissa; // may reach 2^53, still exact
        }
        magnitude = std::ldexp(static_cast<double>(mantissa), drop);
    }
    return negative ? -magnitude : magnitude;
}

} // namespace dravix::imaging
