// The min-max conversion to display bytes, on constant, ramp, negative, extreme and non-finite inputs,
// on a region of a larger image, and its refusals.
#include "normalise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dravix::driver {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float big = std::numeric_limits<float>::max();

template <typename T>
std::vector<int> converted(const std::vector<T>& values, std::int32_t width) {
    // The number of values must be a multiple of the width; a remainder would be dropped by the
    // division.
    const auto height = static_cast<std::int32_t>(values.size()) / width;
    DisplayImage target;
    // The EXPECT forms are needed here because the fatal ASSERT macros only work in functions
    // returning void.
    EXPECT_TRUE(target.allocate(width, height));
    EXPECT_TRUE(convert_to_display(
        BorrowedView<T>(width, height, values.data()), Region{0, 0, width, height}, target));
    std::vector<int> out;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Pixels are gathered through row() because a row's stride can exceed its width: at
            // width 2 each row takes 4 bytes, and the padding must not reach the result.
            out.push_back(target.row(y)[x]);
        }
    }
    return out;
}

struct FloatCase {
    std::string name;
    std::vector<float> values;
    std::vector<int> expected;
};

// A finite value v becomes (v - min) * 255 / (max - min), rounded half up: in 0, 1, 2 the middle
// gives 127.5 and so 128. When min equals max there is no range to divide by and every pixel is 0.
// The range from -big to big exceeds what a float can hold, so a plain float subtraction would
// give infinity and lose the middle value. In the mixed case the range is 1 to 3, taken from
// finite values only, and +infinity becomes 0, not 255.
TEST(Normalise, FloatImages) {
    const std::vector<FloatCase> cases = {
        {"constant", {3.5f, 3.5f, 3.5f, 3.5f}, {0, 0, 0, 0}},
        {"constant zero", {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
        {"three steps, middle rounds half up", {0.0f, 1.0f, 2.0f, 2.0f}, {0, 128, 255, 255}},
        {"negative", {-2.0f, -1.0f, 0.0f, -2.0f}, {0, 128, 255, 0}},
        {"tiny range", {1.0f, 1.0f + 1.0f / 1024, 1.0f, 1.0f}, {0, 255, 0, 0}},
        {"the whole float range", {-big, 0.0f, big, big}, {0, 128, 255, 255}},
        {"NaN and infinities map to 0 and do not stretch the range",
         {nan, 1.0f, inf, 3.0f, -inf, 2.0f},
         {0, 0, 0, 255, 0, 128}},
        {"one finite value among NaN", {nan, 7.0f, nan, nan}, {0, 0, 0, 0}},
        {"nothing finite", {nan, inf, -inf, nan}, {0, 0, 0, 0}},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converted(c.values, 2), c.expected);
    }
}

TEST(Normalise, ShortImages) {
    EXPECT_EQ(converted(std::vector<std::int16_t>{-5, -5, -5, -5}, 2), (std::vector<int>{0, 0, 0, 0}));
    // The span of 65535 does not fit in 16 bits. Zero lies 32768 above the minimum, and 32768 *
    // 255 / 65535 is about 127.502, which rounds to 128.
    EXPECT_EQ(converted(std::vector<std::int16_t>{-32768, 0, 32767, 0}, 2),
              (std::vector<int>{0, 128, 255, 128}));

    // A ramp over the full byte range maps onto itself.
    std::vector<std::int16_t> ramp;
    std::vector<int> identity;
    // The 256 values span exactly 255, so the scale is 1 and each byte is v + 128, with no
    // rounding to hide an error of one.
    for (int v = -128; v < 128; ++v) {
        ramp.push_back(static_cast<std::int16_t>(v));
        identity.push_back(v + 128);
    }
    EXPECT_EQ(converted(ramp, 16), identity);
}

TEST(Normalise, UsesOnlyTheRegionsValues) {
    // Rows of 6; the region is columns 1..4 of row 1. The outliers around it must not count.
    const std::vector<float> values = {1000,
                                       1000,
                                       1000,
                                       1000,
                                       1000,
                                       1000, //
                                       -900,
                                       10.0f,
                                       20.0f,
                                       30.0f,
                                       40.0f,
                                       5000, //
                                       1000,
                                       1000,
                                       1000,
                                       1000,
                                       1000,
                                       1000};
    DisplayImage target;
    ASSERT_TRUE(target.allocate(4, 1));
    // The region is given as left, top, width, height, and the target has the region's size, not
    // the source's. With minimum 10 and maximum 40 the scale is 8.5, so 20 gives 85 and 30 gives
    // 170. Counting -900 or 5000 would squeeze all four values together.
    ASSERT_TRUE(convert_to_display(FloatView(6, 3, values.data()), Region{1, 1, 4, 1}, target));
    EXPECT_EQ(target.row(0)[0], 0);
    EXPECT_EQ(target.row(0)[1], 85);
    EXPECT_EQ(target.row(0)[2], 170);
    EXPECT_EQ(target.row(0)[3], 255);
}

TEST(Normalise, RefusesAndWritesNothing) {
    // A constant image converts to 0 everywhere, so a conversion that ran despite a refusal would
    // overwrite the 0x5A marker set below.
    const std::vector<float> values(12, 1.0f);
    const FloatView view(4, 3, values.data());
    struct Refusal {
        std::string name;
        FloatView source;
        Region region;
        std::int32_t target_width, target_height;
    };
    // Each case breaks one requirement: pixels present, a region that is not empty and lies inside
    // the source, and a target of exactly the region's size. The extreme numbers check the
    // arithmetic of the bounds test: INT32_MAX + 4 overflows, and INT32_MIN - 4 would wrap to a
    // large positive extent and seem to leave room.
    const std::vector<Refusal> cases = {
        {"no pixels", FloatView(4, 3, nullptr), {0, 0, 4, 3}, 4, 3},
        {"empty region", view, {0, 0, 0, 3}, 4, 3},
        {"negative region", view, {0, 0, -4, -3}, 4, 3},
        {"region past the right edge", view, {1, 0, 4, 3}, 4, 3},
        {"region past the bottom", view, {0, 1, 4, 3}, 4, 3},
        {"region before the left edge", view, {-1, 0, 4, 3}, 4, 3},
        {"region with an overflowing end", view, {INT32_MAX, 0, 4, 3}, 4, 3},
        // A view of no sensible size: its extent minus the region's must not wrap around.
        {"source of negative width", FloatView(INT32_MIN, 3, values.data()), {0, 0, 4, 3}, 4, 3},
        {"source of negative height", FloatView(4, INT32_MIN, values.data()), {0, 0, 4, 3}, 4, 3},
        {"target narrower", view, {0, 0, 4, 3}, 3, 3},
        {"target taller", view, {0, 0, 4, 3}, 4, 4},
        {"target empty", view, {0, 0, 4, 3}, 0, 0},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayImage target;
        // The empty target is left unallocated, since allocate refuses a zero width, and it has no
        // pixel to mark.
        if (c.target_width > 0) {
            ASSERT_TRUE(target.allocate(c.target_width, c.target_height));
            target.row(0)[0] = 0x5A;
        }
        EXPECT_FALSE(convert_to_display(c.source, c.region, target));
        if (!target.empty()) {
            EXPECT_EQ(target.row(0)[0], 0x5A);
        }
    }
}

TEST(DisplayImage, RowsStartOnWordBoundaries) {
    DisplayImage image;
    for (std::int32_t width : {1, 3, 4, 5, 321}) {
        ASSERT_TRUE(image.allocate(width, 2));
        EXPECT_EQ(image.stride() % 4, 0u);
        EXPECT_GE(image.stride(), static_cast<std::size_t>(width));
        // Padding is less than one word: width 5 takes 8 bytes and 321 takes 324, while 4 stays at
        // 4.
        EXPECT_LT(image.stride(), static_cast<std::size_t>(width) + 4);
    }
    // The image still holds 321 by 2 pixels here, so a refused allocation must also drop the
    // earlier contents.
    EXPECT_FALSE(image.allocate(0, 2));
    EXPECT_TRUE(image.empty());
    // Two rows of 2^31 bytes make 2^32, which wraps to 0 in a 32-bit size_t. With a 64-bit size_t
    // the count fits, so the refusal cannot be expected there.
    if constexpr (sizeof(std::size_t) == 4) {
        // The byte count does not fit in size_t: refused before any allocation is tried.
        EXPECT_FALSE(image.allocate(INT32_MAX, 2));
        EXPECT_TRUE(image.empty());
    }
}

} // namespace
} // namespace dravix::driver
