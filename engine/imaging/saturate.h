// Saturation, widening and rounding helpers shared by every primitive. Each primitive widens its
// operands before it computes, so no intermediate value can wrap or overflow, and narrows only through
// these helpers.
#pragma once

#include <cstdint>
#include <limits>

namespace dravix::imaging {

inline constexpr std::int32_t int16_min = std::numeric_limits<std::int16_t>::min();
inline constexpr std::int32_t int16_max = std::numeric_limits<std::int16_t>::max();
inline constexpr std::int32_t uint16_max = std::numeric_limits<std::uint16_t>::max();

// The largest shift a kernel may ask for: the 64-bit sums of a 5-tap kernel stay far below 2^62.
inline constexpr int max_shift = 62;

// Clamps to the signed 16-bit range.
constexpr std::int16_t saturate_int16(std::int64_t value) {
    if (value < int16_min) {
        return static_cast<std::int16_t>(int16_min);
    }
    if (value > int16_max) {
        return static_cast<std::int16_t>(int16_max);
    }
    return static_cast<std::int16_t>(value);
}

// Clamps to the unsigned 16-bit range.
constexpr std::uint16_t saturate_uint16(std::int64_t value) {
    if (value < 0) {
        return 0;
    }
    if (value > uint16_max) {
        return static_cast<std::uint16_t>(uint16_max);
    }
    return static_cast<std::uint16_t>(value);
}

// Widens before arithmetic: a product of two 16-bit values needs 31 bits, a sum of five kernel terms
// more than 32.
constexpr std::int64_t widen_sample(std::int16_t value) {
    return value;
}

// The bits of a 16S pixel read as an unsigned 16-bit value, and back. Both are modular conversions,
// defined for every value.
constexpr std::uint16_t bits_as_uint16(std::int16_t value) {
    return static_cast<std::uint16_t>(value);
}
constexpr std::int16_t uint16_as_bits(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

// Right shift that rounds toward minus infinity for negative values as well (an arithmetic shift).
// The shift is clamped to 0..max_shift so that no count is undefined.
constexpr std::int64_t shift_right_floor(std::int64_t value, int shift) {
    if (shift <= 0) {
        return value;
    }
    const int bits = shift > max_shift ? max_shift : shift;
    return value >> bits;
}

// A weight of the weighted sum, clamped to 0..65535.
constexpr std::int64_t clamp_weight(std::int32_t weight) {
    if (weight < 0) {
        return 0;
    }
    if (weight > uint16_max) {
        return uint16_max;
    }
    return weight;
}

} // namespace dravix::imaging
