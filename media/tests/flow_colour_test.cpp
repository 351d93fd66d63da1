// The flow colour coding: the documented colour of each of the eight directions (at the rim, beyond it
// and halfway), white for no motion, black for invalid and unknown flow, a whole field against the
// same vectors coded one by one, the robust radius, and the legend's wheel and axes.
#include "dravix/media/flow_colour.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::error_of;
using Rgb = std::array<int, 3>;

Rgb code(float u, float v, float max_radius, std::uint8_t valid = 1) {
    std::uint8_t rgb[3] = {0xDE, 0xAD, 0xBE};
    colour_code_flow(&u, &v, &valid, 1, 1, max_radius, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST(FlowColour, EachDirectionHasItsDocumentedColour) {
    constexpr float d = 0.70710677f;
    struct Case {
        const char* direction;
        float u;
        float v;
        Rgb rim;    // length 1
        Rgb beyond; // length 2: dimmed to 75 %
        Rgb half;   // length 0.5: halfway to white
    };
    // Golden values: flow_colour.h documents the rim column. If they change, confirm that the change
    // was meant.
    const std::vector<Case> cases = {
        {"right", 1, 0, {255, 0, 0}, {191, 0, 0}, {255, 127, 127}},
        {"down-right", d, d, {255, 114, 0}, {191, 86, 0}, {255, 184, 127}},
        {"down", 0, 1, {255, 229, 0}, {191, 172, 0}, {255, 242, 127}},
        {"down-left", -d, d, {32, 255, 0}, {24, 191, 0}, {143, 255, 127}},
        {"left", -1, 0, {0, 209, 255}, {0, 156, 191}, {127, 232, 255}},
        {"up-left", -d, -d, {0, 52, 255}, {0, 39, 191}, {127, 153, 255}},
        {"up", 0, -1, {88, 0, 255}, {65, 0, 191}, {171, 127, 255}},
        {"up-right", d, -d, {220, 0, 255}, {164, 0, 191}, {237, 127, 255}},
        // The seam of the wheel: a negative zero must not turn red into the wheel's last colour.
        {"right, v = -0", 1, -0.0f, {255, 0, 0}, {191, 0, 0}, {255, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(code(c.u, c.v, 1.0f), c.rim);
        EXPECT_EQ(code(2 * c.u, 2 * c.v, 1.0f), c.beyond);
        EXPECT_EQ(code(0.5f * c.u, 0.5f * c.v, 1.0f), c.half);
        // Only the ratio to max_radius counts.
        EXPECT_EQ(code(8 * c.u, 8 * c.v, 8.0f), c.rim);
    }
}

TEST(FlowColour, StillIsWhiteAndInvalidOrUnknownIsBlack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(code(0, 0, 1.0f), (Rgb{255, 255, 255}));
    EXPECT_EQ(code(1, 0, 1.0f, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(code(0, 0, 1.0f, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(code(nan, 0, 1.0f), (Rgb{0, 0, 0}));
    EXPECT_EQ(code(0, inf, 1.0f), (Rgb{0, 0, 0}));
    EXPECT_EQ(code(1e10f, 1, 1.0f), (Rgb{0, 0, 0}));
    // 1e9 itself is still flow (far beyond the radius: dimmed red).
    EXPECT_EQ(code(1e9f, 0, 1.0f), (Rgb{191, 0, 0}));
    // A tiny radius does not overflow.
    EXPECT_EQ(code(1e9f, 0, std::numeric_limits<float>::denorm_min()), (Rgb{191, 0, 0}));
}

TEST(FlowColour, AFieldIsCodedAsItsPixelsOneByOne) {
    constexpr std::int32_t w = 13;
    constexpr std::int32_t h = 7;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> component(-3.0f, 3.0f);
    std::vector<float> u(w * h);
    std::vector<float> v(w * h);
    std::vector<std::uint8_t> valid(w * h);
    for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = component(random);
        v[i] = component(random);
        valid[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 7 + 1);
    }
    std::vector<std::uint8_t> rgb(w * h * 3);
    colour_code_flow(u.data(), v.data(), valid.data(), w, h, 2.5f, rgb.data());
    std::vector<std::uint8_t> unmasked(w * h * 3);
    colour_code_flow(u.data(), v.data(), nullptr, w, h, 2.5f, unmasked.data());
    for (std::size_t i = 0; i < u.size(); ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        const Rgb expected = code(u[i], v[i], 2.5f, valid[i]);
        EXPECT_EQ((Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}), expected);
        EXPECT_EQ((Rgb{unmasked[3 * i], unmasked[3 * i + 1], unmasked[3 * i + 2]}), code(u[i], v[i], 2.5f));
    }
}

TEST(FlowColour, RefusesArgumentsThatCannotBeCoded) {
    float u = 0;
    float v = 0;
    std::uint8_t rgb[3];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float radius : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(radius);
        EXPECT_NE(error_of([&] {
                      colour_code_flow(&u, &v, nullptr, 1, 1, radius, rgb);
                  }).find("the maximum radius must be positive and finite"),
                  std::string::npos);
    }
    EXPECT_NE(error_of([&] {
                  colour_code_flow(&u, &v, nullptr, 0, 1, 1.0f, rgb);
              }).find("a 0x1 flow field is not allowed"),
              std::string::npos);
    EXPECT_NE(
        error_of([&] { colour_code_flow(&u, &v, nullptr, 65536, 65536, 1.0f, rgb); }).find("is not allowed"),
        std::string::npos);
    EXPECT_NE(error_of([&] {
                  colour_code_flow(nullptr, &v, nullptr, 1, 1, 1.0f, rgb);
              }).find("buffers are required"),
              std::string::npos);
    EXPECT_NE(error_of([&] {
                  colour_code_flow(&u, &v, nullptr, 1, 1, 1.0f, nullptr);
              }).find("buffers are required"),
              std::string::npos);
}

TEST(FlowColour, TheRobustRadiusIgnoresAFewOutliers) {
    // Radii 1 to 100 along assorted directions, and one outlier of 10^6.
    std::vector<float> u;
    std::vector<float> v;
    for (int r = 1; r <= 100; ++r) {
        const double angle = r * 0.7;
        u.push_back(static_cast<float>(r * std::cos(angle)));
        v.push_back(static_cast<float>(r * std::sin(angle)));
    }
    u.push_back(1e6f);
    v.push_back(0.0f);
    const auto n = static_cast<std::int32_t>(u.size());
    EXPECT_NEAR(robust_max_radius(u.data(), v.data(), nullptr, n, 1), 100.0f, 1e-3f);
    EXPECT_NEAR(robust_max_radius(u.data(), v.data(), nullptr, n, 1, 1.0f), 1e6f, 1.0f);
    EXPECT_NEAR(robust_max_radius(u.data(), v.data(), nullptr, n, 1, 0.5f), 51.0f, 1e-3f);
    // Masked out, the outlier does not count even as the maximum.
    std::vector<std::uint8_t> valid(u.size(), 1);
    valid.back() = 0;
    EXPECT_NEAR(robust_max_radius(u.data(), v.data(), valid.data(), n, 1, 1.0f), 100.0f, 1e-3f);
    // Unknown flow does not count either.
    u.back() = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR(robust_max_radius(u.data(), v.data(), nullptr, n, 1, 1.0f), 100.0f, 1e-3f);
}

TEST(FlowColour, TheRobustRadiusOfNothingIsOne) {
    const std::vector<float> zeros(6, 0.0f);
    const std::vector<std::uint8_t> none(6, 0);
    EXPECT_EQ(robust_max_radius(zeros.data(), zeros.data(), nullptr, 3, 2), 1.0f);
    const std::vector<float> ones(6, 1.0f);
    EXPECT_EQ(robust_max_radius(ones.data(), ones.data(), none.data(), 3, 2), 1.0f);
    for (float q : {0.0f, -0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_NE(error_of([&] {
                      robust_max_radius(ones.data(), ones.data(), nullptr, 3, 2, q);
                  }).find("the quantile must lie in (0, 1]"),
                  std::string::npos);
    }
}

class Legend {
  public:
    explicit Legend(std::int32_t size) : image_(colour_wheel_legend(size)) {}
    Rgb at(std::int32_t x, std::int32_t y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                                   static_cast<std::size_t>(x));
        return {image_.pixels[i], image_.pixels[i + 1], image_.pixels[i + 2]};
    }
    const RgbImage& image() const { return image_; }

  private:
    RgbImage image_;
};

TEST(FlowColour, TheLegendShowsTheCodingOfEachOffset) {
    for (std::int32_t size : {32, 97, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Legend legend(size);
        ASSERT_EQ(legend.image().width, size);
        ASSERT_EQ(legend.image().height, size);
        ASSERT_EQ(legend.image().pixels.size(), static_cast<std::size_t>(size * size * 3));
        const std::int32_t centre = size / 2;
        const std::int32_t radius = size * 36 / 100;
        const auto r = static_cast<float>(radius);
        const Rgb black = {0, 0, 0};
        for (std::int32_t y = 0; y < size; ++y) {
            for (std::int32_t x = 0; x < size; ++x) {
                const auto dx = static_cast<float>(x - centre);
                const auto dy = static_cast<float>(y - centre);
                if (dx * dx + dy * dy <= r * r) {
                    ASSERT_EQ(legend.at(x, y), code(dx, dy, r)) << "difference at (" << x << "," << y << ")";
                } else {
                    // Outside the wheel only black background and gray axes and letters.
                    const Rgb p = legend.at(x, y);
                    ASSERT_TRUE(p == black || (p[0] == p[1] && p[1] == p[2] && p[0] > 100))
                        << "at (" << x << "," << y << ")";
                }
            }
        }
        EXPECT_EQ(legend.at(centre, centre), (Rgb{255, 255, 255}));
        // Red to the right, yellow below: x to the right, y downwards.
        EXPECT_EQ(legend.at(centre + radius - 1, centre)[0], 255);
        EXPECT_EQ(legend.at(centre + radius - 1, centre)[2], legend.at(centre + radius - 1, centre)[1]);
        EXPECT_GT(legend.at(centre, centre + radius - 1)[1], 200);
        EXPECT_EQ(legend.at(0, 0), black);
        EXPECT_EQ(legend.at(size - 1, 0), black);
    }
}

TEST(FlowColour, TheLegendsAxesPointRightAndDown) {
    constexpr std::int32_t size = 256;
    const Legend legend(size);
    const std::int32_t centre = size / 2;
    const std::int32_t radius = size * 36 / 100;
    const Rgb black = {0, 0, 0};
    // An axis beyond the rim on all four sides.
    for (std::int32_t d = radius + 3; d < radius + 20; ++d) {
        EXPECT_NE(legend.at(centre + d, centre), black) << d;
        EXPECT_NE(legend.at(centre - d, centre), black) << d;
        EXPECT_NE(legend.at(centre, centre + d), black) << d;
        EXPECT_NE(legend.at(centre, centre - d), black) << d;
    }
    // Arrowheads, off the axis line, only at the positive ends.
    const std::int32_t reach = size * 47 / 100;
    EXPECT_NE(legend.at(centre + reach - 3, centre - 3), black);
    EXPECT_NE(legend.at(centre - 3, centre + reach - 3), black);
    EXPECT_EQ(legend.at(centre - reach + 3, centre - 3), black);
    EXPECT_EQ(legend.at(centre - 3, centre - reach + 3), black);
    // The letters: ink in the corner by the x arrow and the one by the y arrow, none in the others.
    const auto ink = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        int count = 0;
        for (std::int32_t y = y0; y < y1; ++y) {
            for (std::int32_t x = x0; x < x1; ++x) {
                count += legend.at(x, y) != black ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(ink(centre + radius + 8, centre - 40, size, centre - 4), 10);
    EXPECT_GT(ink(centre + 4, centre + radius + 8, centre + 40, size), 10);
    EXPECT_EQ(ink(0, centre - 40, centre - radius - 8, centre - 4), 0);
    EXPECT_EQ(ink(centre + 4, 0, centre + 40, centre - radius - 8), 0);
}

TEST(FlowColour, TheLegendRefusesSizesOutsideItsRange) {
    for (std::int32_t size : {-1, 0, 31, 4097}) {
        EXPECT_EQ(error_of([&] { colour_wheel_legend(size); }),
                  "colour wheel legend: the size must be 32 to 4096 pixels, not " + std::to_string(size));
    }
}

} // namespace
} // namespace dravix::media
