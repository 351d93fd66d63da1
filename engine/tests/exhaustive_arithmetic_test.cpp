// The arithmetic identities the fast kernels rest on, checked over their whole input domains: the
// weighted sum as a multiply and shift, the derivative kernel in 16-bit lanes, the flow components in
// single precision and the flow magnitude through the table of inverse square roots: all 2^31 and 2^30
// cases of the two float checks, a few seconds natively and under Wine, under ten with sanitizers.
#include "fast/row_buffers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dravix {
namespace {

// Every squared gradient a valid pixel can have.
std::vector<std::int32_t> squared_gradients() {
    std::vector<std::int32_t> g;
    for (std::int32_t v = 1; v <= 32767; ++v) {
        g.push_back(v);
    }
    return g;
}

TEST(ExhaustiveArithmetic, WeightedSumQuotientIsAMultiplyAndShift) {
    // Every sum a x wa + b x wb of values 0..255 with weights summing to at most 65535 lies in
    // 0..255 x 65535; for each, floor(S / 65535) = (m + (m >> 16)) >> 16 with m = S + 1.
    std::uint32_t mismatches = 0;
    for (std::uint32_t s = 0; s <= 255u * 65535u; ++s) {
        const std::uint32_t m = s + 1;
        mismatches += (s / 65535u != (m + (m >> 16)) >> 16) ? 1u : 0u;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(ExhaustiveArithmetic, DerivativeKernelFitsSixteenBitLanes) {
    // 227 d1 - 29 d2 with d1 = in[x+1] - in[x-1], d2 = in[x+2] - in[x-2] for inputs 0..255: the
    // floor of its quotient by 256 is d1 + ((-29 (d1 + d2)) >> 8), and -29 (d1 + d2) fits in 16 bits.
    for (std::int32_t d1 = -255; d1 <= 255; ++d1) {
        for (std::int32_t d2 = -255; d2 <= 255; ++d2) {
            const std::int32_t tail = -29 * (d1 + d2);
            ASSERT_LE(std::abs(tail), 32767);
            ASSERT_EQ((227 * d1 - 29 * d2) >> 8, d1 + (tail >> 8)) << d1 << " " << d2;
        }
    }
}

TEST(ExhaustiveArithmetic, FlowComponentsInSinglePrecisionEqualTheDoubleQuotient) {
    // -(h / g) rounded once from double, against the single-precision quotient, for every 16-bit
    // numerator; the bits must agree (a zero numerator gives -0.0 both ways).
    std::uint64_t mismatches = 0;
    std::int32_t first_h = 0;
    std::int32_t first_g = 0;
    for (const std::int32_t g : squared_gradients()) {
        const double gd = static_cast<double>(g);
        const float gf = static_cast<float>(g);
        std::uint32_t here = 0;
        for (std::int32_t h = -32768; h <= 32767; ++h) {
            const float wide = static_cast<float>(-(static_cast<double>(h) / gd));
            const float narrow = -(static_cast<float>(h) / gf);
            here += std::bit_cast<std::uint32_t>(wide) != std::bit_cast<std::uint32_t>(narrow) ? 1u : 0u;
        }
        if (here != 0 && mismatches == 0) {
            first_g = g;
            for (std::int32_t h = -32768; h <= 32767; ++h) {
                if (static_cast<float>(-(static_cast<double>(h) / gd)) != -(static_cast<float>(h) / gf)) {
                    first_h = h;
                    break;
                }
            }
        }
        mismatches += here;
    }
    EXPECT_EQ(mismatches, 0u) << "first at h " << first_h << ", g " << first_g;
}

TEST(ExhaustiveArithmetic, FlowMagnitudeThroughTheTableEqualsTheQuotientBySquareRoot) {
    // |It| / sqrt(g) in double precision, rounded to float, against |It| times the table's 1 / sqrt(g),
    // for every |It| of a 16-bit value (0..32768).
    fast::RowBuffers buffers;
    ASSERT_TRUE(buffers.allocate(1));
    const double* inverse_sqrt = buffers.inverse_sqrt();
    EXPECT_EQ(inverse_sqrt[0], 0.0);
    std::uint64_t mismatches = 0;
    std::int32_t first_a = 0;
    std::int32_t first_g = 0;
    for (const std::int32_t g : squared_gradients()) {
        const double root = std::sqrt(static_cast<double>(g));
        const double inverse = inverse_sqrt[g];
        std::uint32_t here = 0;
        for (std::int32_t a = 0; a <= 32768; ++a) {
            const double ad = static_cast<double>(a);
            const float quotient = static_cast<float>(ad / root);
            const float product = static_cast<float>(ad * inverse);
            here += std::bit_cast<std::uint32_t>(quotient) != std::bit_cast<std::uint32_t>(product) ? 1u : 0u;
        }
        if (here != 0 && mismatches == 0) {
            first_g = g;
            for (std::int32_t a = 0; a <= 32768; ++a) {
                if (static_cast<float>(a / root) != static_cast<float>(a * inverse)) {
                    first_a = a;
                    break;
                }
            }
        }
        mismatches += here;
    }
    EXPECT_EQ(mismatches, 0u) << "first at |It| " << first_a << ", g " << first_g;
}

} // namespace
} // namespace dravix
