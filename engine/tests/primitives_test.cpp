// The image-primitive layer on small fixtures: exact values, borders, saturation at both ends and the
// rounding of negative shifts, plus whole-image results checked against the same operation on probes.
#include "image_testing.h"
#include "imaging/imaging.h"
#include "kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace dravix {
namespace {

using imaging::Axis;
using imaging::Kernel5;
using testing::image_is_uniform;
using testing::images_equal;
using testing::Pixels;
using testing::scrambled;

using P16 = Pixels<std::int16_t>;
using P8 = Pixels<std::uint8_t>;

TEST(Widen, KeepsValuesAndSkipsRowPadding) {
    // Two rows of three pixels, rows five bytes apart; the padding must not be read as pixels.
    const std::uint8_t frame[] = {0, 1, 255, 99, 99, 128, 254, 7, 99, 99};
    P16 out(3, 2, std::int16_t{-1});
    imaging::widen(frame, 5, out.view());
    EXPECT_TRUE(images_equal(out, P16(3, 2, {0, 1, 255, 128, 254, 7})));

    P16 copied(3, 2);
    imaging::copy(out.view(), copied.view());
    EXPECT_TRUE(images_equal(copied, out));
}

TEST(Convolve, DerivativeOfRampWithBordersAndFloorRounding) {
    // Rising ramp 0, 10, .., 70: the interior gives 3380 >> 8 = 13; at the edges the replicated pixels
    // flatten the ramp (1690 and 3670 before the shift). The falling ramp gives the negated sums, and
    // the arithmetic shift rounds them toward minus infinity: -1690 >> 8 = -7, not -6.
    const P16 rising(8, 1, {0, 10, 20, 30, 40, 50, 60, 70});
    const P16 falling(8, 1, {70, 60, 50, 40, 30, 20, 10, 0});
    P16 out(8, 1);
    imaging::convolve(rising.view(), out.view(), horzderivkernel);
    EXPECT_TRUE(images_equal(out, P16(8, 1, {6, 14, 13, 13, 13, 13, 14, 6})));
    imaging::convolve(falling.view(), out.view(), horzderivkernel);
    EXPECT_TRUE(images_equal(out, P16(8, 1, {-7, -15, -14, -14, -14, -14, -15, -7})));

    // The same along columns, on the transposed fixture; rows do not mix.
    const P16 down(2, 8, {0, 70, 10, 60, 20, 50, 30, 40, 40, 30, 50, 20, 60, 10, 70, 0});
    P16 col(2, 8);
    imaging::convolve(down.view(), col.view(), vertderivkernel);
    EXPECT_TRUE(
        images_equal(col, P16(2, 8, {6, -7, 14, -15, 13, -14, 13, -14, 13, -14, 13, -14, 14, -15, 6, -7})));
}

TEST(Convolve, ShiftRoundsTowardMinusInfinityAndSaturates) {
    struct Case {
        std::int16_t input;
        std::int32_t centre_tap;
        int shift;
        std::int16_t expected;
    };
    const Case cases[] = {
        {3, 1, 1, 1},           // 1.5 -> 1
        {-3, 1, 1, -2},         // -1.5 -> -2
        {-1, 1, 8, -1},         // -1/256 -> -1
        {-256, 1, 8, -1},       // exact
        {-257, 1, 8, -2},       //
        {200, 256, 0, 32767},   // 51200 saturates high
        {-200, 256, 0, -32768}, // -51200 saturates low
        {32767, 256, 8, 32767}, // 2^23 - 256 in the sum, no 32-bit trouble
        {-5, 1, -3, -5},        // a negative shift acts as 0
        {-5, 1, 200, -1},       // a huge shift acts as 62
    };
    for (const Case& c : cases) {
        const Kernel5 kernel{{0, 0, c.centre_tap, 0, 0}, Axis::rows, c.shift};
        const P16 in(4, 1, c.input);
        P16 out(4, 1);
        imaging::convolve(in.view(), out.view(), kernel);
        EXPECT_TRUE(image_is_uniform(out, c.expected))
            << c.input << " tap " << c.centre_tap << " shift " << c.shift;
    }
}

TEST(ConvolveSeparable, CornerImpulsesShowTheReplicateBorderOnAllSides) {
    // 256 in two opposite corners. The row pass of the corner row is 165, 91, 31 (the replicated
    // corner meets 74 + 60 + 31, then 60 + 31, then 31); the column pass repeats that pattern.
    P16 in(6, 6);
    in.at(0, 0) = 256;
    in.at(5, 5) = 256;
    P16 out(6, 6, std::int16_t{-1});
    imaging::convolve_separable(in.view(), out.view(), horzsmoothkernel, vertsmoothkernel);
    EXPECT_TRUE(images_equal(out, P16(6, 6, {106, 58, 19, 0,  0,  0,  //
                                             58,  32, 11, 0,  0,  0,  //
                                             19,  11, 3,  0,  0,  0,  //
                                             0,   0,  0,  3,  11, 19, //
                                             0,   0,  0,  11, 32, 58, //
                                             0,   0,  0,  19, 58, 106})));
}

TEST(ConvolveSeparable, EachPassShiftsAndSaturatesOnItsOwn) {
    // The row pass gives 51200, saturated to 32767 before the column pass halves it. One combined
    // sum would give 25600; shifting once at the end would give a different value again.
    const Kernel5 row{{0, 0, 512, 0, 0}, Axis::rows, 0};
    const Kernel5 column{{0, 0, 1, 0, 0}, Axis::columns, 1};
    const P16 in(4, 4, std::int16_t{100});
    P16 out(4, 4);
    imaging::convolve_separable(in.view(), out.view(), row, column);
    EXPECT_TRUE(image_is_uniform(out, 16383));

    // Negative intermediate values: -3 >> 1 = -2, then -2 >> 1 = -1.
    const Kernel5 halve_rows{{0, 0, 1, 0, 0}, Axis::rows, 1};
    const Kernel5 halve_columns{{0, 0, 1, 0, 0}, Axis::columns, 1};
    const P16 negative(4, 4, std::int16_t{-3});
    imaging::convolve_separable(negative.view(), out.view(), halve_rows, halve_columns);
    EXPECT_TRUE(image_is_uniform(out, -1));
}

// The neighbourhood a 5x5 operation sees at (x, y), with the replicate border spelt out: a probe
// image whose centre pixel needs no border at all.
P16 neighbourhood(const P16& image, std::int32_t x, std::int32_t y) {
    P16 probe(5, 5);
    for (std::int32_t dy = -2; dy <= 2; ++dy) {
        for (std::int32_t dx = -2; dx <= 2; ++dx) {
            const std::int32_t sx = std::clamp(x + dx, 0, image.width - 1);
            const std::int32_t sy = std::clamp(y + dy, 0, image.height - 1);
            probe.at(dx + 2, dy + 2) = image.values[static_cast<std::size_t>(sy * image.width + sx)];
        }
    }
    return probe;
}

TEST(Convolve, WholeImageMatchesProbesAtEveryPixel) {
    // Values up to +-3000 so that the smoothing and derivative sums reach well past 16 bits.
    const P16 in = scrambled<std::int16_t>(11, 7, -3000, 3000, 17);
    using Whole = std::function<void(ImageView<const std::int16_t>, ImageView<std::int16_t>)>;
    const Whole operations[] = {
        [](auto s, auto d) { imaging::convolve(s, d, horzderivkernel); },
        [](auto s, auto d) { imaging::convolve(s, d, vertderivkernel); },
        [](auto s, auto d) { imaging::convolve(s, d, horzsmoothkernel); },
        [](auto s, auto d) { imaging::convolve_separable(s, d, horzsmoothkernel, vertsmoothkernel); },
        [](auto s, auto d) { imaging::convolve_separable(s, d, horzderivkernel, vertderivkernel); },
    };
    for (std::size_t op = 0; op < std::size(operations); ++op) {
        P16 whole(in.width, in.height);
        operations[op](in.view(), whole.view());
        for (std::int32_t y = 0; y < in.height; ++y) {
            for (std::int32_t x = 0; x < in.width; ++x) {
                const P16 probe = neighbourhood(in, x, y);
                P16 probe_out(5, 5);
                operations[op](probe.view(), probe_out.view());
                ASSERT_EQ(whole.at(x, y), probe_out.at(2, 2))
                    << "operation " << op << " at (" << x << "," << y << ")";
            }
        }
    }
}

TEST(Blend, TruncatesAndSaturatesOnUnsignedValues) {
    struct Case {
        std::int16_t a;
        std::int32_t weight_a;
        std::int16_t b;
        std::int32_t weight_b;
        std::int16_t expected;
    };
    const Case cases[] = {
        {1, 32767, 1, 32767, 0},           // 65534 / 65535 truncates to 0
        {255, 32767, 255, 32767, 254},     // the default weights lose a grey level
        {100, 65535, 0, 0, 100},           // weight 65535 stands for 1
        {26, 7425, 60, 58109, 56},         // 3679590 / 65535 = 56.1
        {70, 7425, 40, 58109, 43},         // 43.4
        {200, 16383, 99, 49151, 124},      // 124.2
        {-1, 65535, -1, 65535, -1},        // 65535 + 65535 saturates to 65535, the bits of -1
        {-1, 32768, 0, 0, -32768},         // 65535 read unsigned: 32768, stored as its bits
        {100, 70000, 0, -5, 100},          // weights clamp to 0..65535
        {-32768, 65535, 0, 65535, -32768}, // 32768 unsigned, unchanged
    };
    for (const Case& c : cases) {
        const P16 a(4, 2, c.a);
        const P16 b(4, 2, c.b);
        P16 out(4, 2);
        imaging::blend(a.view(), c.weight_a, b.view(), c.weight_b, out.view());
        EXPECT_TRUE(image_is_uniform(out, c.expected))
            << c.a << " x " << c.weight_a << " + " << c.b << " x " << c.weight_b;
    }
}

TEST(Arithmetic, SaturatesAtBothEnds) {
    struct Case {
        const char* name;
        std::function<void(
            ImageView<const std::int16_t>, ImageView<const std::int16_t>, ImageView<std::int16_t>)>
            op;
        std::vector<std::int16_t> a, b, expected;
    };
    const Case cases[] = {
        {"add",
         [](auto a, auto b, auto d) { imaging::add(a, b, d); },
         {1, 32767, -32768, 20000, -20000, 32767},
         {2, 1, -1, 20000, -20000, -32768},
         {3, 32767, -32768, 32767, -32768, -1}},
        {"subtract",
         [](auto a, auto b, auto d) { imaging::subtract(a, b, d); },
         {5, 32767, -32768, -2, 0, 0},
         {7, -1, 1, -2, -32768, 32767},
         {-2, 32767, -32768, 0, 32767, -32767}},
        {"multiply",
         [](auto a, auto b, auto d) { imaging::multiply(a, b, d); },
         {100, 200, -200, 255, -32768, 181},
         {50, 200, 200, -255, -32768, 181},
         {5000, 32767, -32768, -32768, 32767, 32761}},
        {"square",
         [](auto a, auto, auto d) { imaging::square(a, d); },
         {-7, 181, 182, -255, -32768, 0},
         {0, 0, 0, 0, 0, 0},
         {49, 32761, 32767, 32767, 32767, 0}},
        {"multiply by 99",
         [](auto a, auto, auto d) { imaging::multiply_by(a, 99, d); },
         {101, 331, 332, -331, -332, 0},
         {0, 0, 0, 0, 0, 0},
         {9999, 32767, 32767, -32768, -32768, 0}},
    };
    for (const Case& c : cases) {
        const std::int32_t n = static_cast<std::int32_t>(c.a.size());
        const ImageView<const std::int16_t> a{n, 1, c.a.data()};
        const ImageView<const std::int16_t> b{n, 1, c.b.data()};
        P16 out(n, 1);
        c.op(a, b, out.view());
        EXPECT_TRUE(images_equal(out.view(), ImageView<const std::int16_t>{n, 1, c.expected.data()}))
            << c.name;

        // A destination may also be a source.
        std::vector<std::int16_t> in_place = c.a;
        c.op({n, 1, in_place.data()}, b, {n, 1, in_place.data()});
        EXPECT_EQ(in_place, c.expected) << c.name << " in place";
    }
}

TEST(Arithmetic, MultiplyByTakesAnyFactor) {
    struct Case {
        std::int16_t value;
        std::int32_t factor;
        std::int16_t expected;
    };
    const Case cases[] = {
        {1, 32767, 32767},
        {-1, 32767, -32767},
        {-1, 32768, -32768},
        {2, 2147483647, 32767},
        {-32768, -2147483647 - 1, 32767}, // 2^46 in 64 bits
        {-3, 0, 0},
    };
    for (const Case& c : cases) {
        const P16 in(4, 1, c.value);
        P16 out(4, 1);
        imaging::multiply_by(in.view(), c.factor, out.view());
        EXPECT_TRUE(image_is_uniform(out, c.expected)) << c.value << " x " << c.factor;
    }
}

TEST(Threshold, MarksValuesAtOrAboveTheThreshold) {
    const P16 in(6, 1, {-32768, -1, 0, 1, 32766, 32767});
    struct Case {
        std::int32_t threshold;
        P8 expected;
    };
    const Case cases[] = {
        {0, P8(6, 1, {0, 0, 255, 255, 255, 255})},
        {1, P8(6, 1, {0, 0, 0, 255, 255, 255})},
        {32767, P8(6, 1, {0, 0, 0, 0, 0, 255})},
        {32768, P8(6, 1, {0, 0, 0, 0, 0, 0})}, // past the 16-bit range: nothing passes
        {-32768, P8(6, 1, {255, 255, 255, 255, 255, 255})},
        {-2147483647 - 1, P8(6, 1, {255, 255, 255, 255, 255, 255})},
    };
    for (const Case& c : cases) {
        P8 out(6, 1, std::uint8_t{7});
        imaging::threshold(in.view(), c.threshold, out.view());
        EXPECT_TRUE(images_equal(out, c.expected)) << "threshold " << c.threshold;
    }
}

TEST(BitwiseAnd, CombinesMasksAndAnyBits) {
    P8 a(6, 1, {0, 255, 255, 0, 0xF0, 0x3C});
    const P8 b(6, 1, {0, 255, 0, 255, 0x3C, 0xFF});
    const P8 expected(6, 1, {0, 255, 0, 0, 0x30, 0x3C});
    P8 out(6, 1);
    imaging::bitwise_and(a.view(), b.view(), out.view());
    EXPECT_TRUE(images_equal(out, expected));
    imaging::bitwise_and(b.view(), a.view(), a.view());
    EXPECT_TRUE(images_equal(a, expected));
}

TEST(Pointwise, WholeImageMatchesSinglePixelProbes) {
    // Each pointwise operation on a whole image equals the same operation on each pixel alone, so no
    // pixel is skipped, repeated or read from the wrong place.
    const P16 a = scrambled<std::int16_t>(9, 5, -32768, 32767, 3);
    const P16 b = scrambled<std::int16_t>(9, 5, -32768, 32767, 4);
    using Op = std::function<void(
        ImageView<const std::int16_t>, ImageView<const std::int16_t>, ImageView<std::int16_t>)>;
    const Op ops[] = {
        [](auto x, auto y, auto d) { imaging::add(x, y, d); },
        [](auto x, auto y, auto d) { imaging::subtract(x, y, d); },
        [](auto x, auto y, auto d) { imaging::multiply(x, y, d); },
        [](auto x, auto, auto d) { imaging::square(x, d); },
        [](auto x, auto, auto d) { imaging::multiply_by(x, -3, d); },
        [](auto x, auto y, auto d) { imaging::blend(x, 7425, y, 58109, d); },
        [](auto x, auto, auto d) { imaging::copy(x, d); },
    };
    for (std::size_t op = 0; op < std::size(ops); ++op) {
        P16 whole(a.width, a.height);
        ops[op](a.view(), b.view(), whole.view());
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            std::int16_t single = 0;
            ops[op]({1, 1, &a.values[i]}, {1, 1, &b.values[i]}, {1, 1, &single});
            ASSERT_EQ(whole.values[i], single) << "operation " << op << " pixel " << i;
        }
    }
}

} // namespace
} // namespace dravix
