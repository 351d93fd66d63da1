// The steps after intake, run on derivative images the tests write themselves, so that values
// smoothing of 8-bit frames never reaches (|Ix| up to 255, saturated products) are covered too.
#include "image_testing.h"
#include "products.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace dravix {
namespace {

using testing::images_equal;
using testing::Pixels;
using testing::same_value;
using testing::scrambled;
using testing::show;

using P16 = Pixels<std::int16_t>;
using P8 = Pixels<std::uint8_t>;
using P32 = Pixels<float>;

// Checks thresholds, products, validation masks and flow values against tables of expected
// results, and the masks also on scrambled images. A table becomes a set of one-row images, the
// steps write into further images of the same width, and the results are compared with rows or
// values built from the same table. The steps hand their results on through these images, so a
// test that chains them has to keep the order: products, squared gradient, validation, then
// magnitude and components. The cases sit at the ends of the 16-bit range and on either side of
// the thresholds.
constexpr float inf = std::numeric_limits<float>::infinity();
// Also the fill of the float outputs in the flow tests: a pixel left unwritten stays NaN and
// cannot match an expected number.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The first two settings are squared and cut down to whole numbers. A square above 32767, or a
// NaN, becomes 32768, a limit that no 16-bit value reaches. The scale is 1 / flowmag^2, also cut
// down, but capped at 32767; a NaN gives 0 there.
TEST(ValidationThresholds, DerivedFromTheSettings) {
    struct Case {
        float timederiv, grad, flowmag;
        ValidationThresholds expected;
    };
    // The sign of a setting drops out in the square: -3 gives 9, and -0.5 gives a scale of 1 /
    // 0.25 = 4. 0.2f is slightly above a fifth, so its scale falls just short of 25 and becomes
    // 24.
    const Case cases[] = {
        {2.0f, 10.0f, 0.1f, {4, 100, 99}}, // 0.1f is slightly above a tenth: 99.999997
        {2.0f, 181.0f, 0.5f, {4, 32761, 4}},
        {2.0f, 182.0f, 0.2f, {4, 32768, 24}}, // 33124 is past every 16-bit value
        {2.0f, 10.0f, 0.3f, {4, 100, 11}},
        {0.999f, 10.0f, 1.0f, {0, 100, 1}},
        {0.0f, 10.0f, 1.5f, {0, 100, 0}}, // s = 0: only zero gradients meet the margin
        {-3.0f, -10.0f, -0.5f, {9, 100, 4}},
        {181.0165f, 181.0166f, 0.0f, {32766, 32768, 32767}}, // 32766.97 and 32767.01; 1 / 0 is +inf
        {1e30f, 3.4e38f, 1e-30f, {32768, 32768, 32767}},
        {inf, -inf, inf, {32768, 32768, 0}},
        {nan, nan, nan, {32768, 32768, 0}},
        {2.0f, 10.0f, std::numeric_limits<float>::denorm_min(), {4, 100, 32767}},
        {2.0f, 10.0f, 0.00552427f, {4, 100, 32767}}, // 1 / 0.00552427^2 = 32768.02
    };
    for (const Case& c : cases) {
        const ValidationThresholds t = derive_validation_thresholds(c.timederiv, c.grad, c.flowmag);
        EXPECT_EQ(t.timederiv, c.expected.timederiv) << c.timederiv;
        EXPECT_EQ(t.gradient, c.expected.gradient) << c.grad;
        EXPECT_EQ(t.flowmag_scale, c.expected.flowmag_scale) << c.flowmag;
    }
}

// One pixel per case: the cases of a table become one row of an image.
template <typename T, typename Case, typename Field>
Pixels<T> row_of(const std::vector<Case>& cases, Field field) {
    // The width is the number of cases and the height is 1, so case i lands at index i of values.
    // The caller names T, while Case and Field are deduced.
    Pixels<T> p(static_cast<std::int32_t>(cases.size()), 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        p.values[i] = static_cast<T>(field(cases[i]));
    }
    return p;
}

// Products clamp to -32768..32767 instead of wrapping: 200 x 200 = 40000 becomes 32767, where
// wrapping would give -25536. The squared gradient is the sum of the two stored squares, clamped
// once more: 22500 + 14400 = 36900 becomes 32767.
TEST(CrossProducts, SquaresProductsAndGradientSaturate) {
    struct Case {
        std::int16_t ix, iy, it;
        std::int16_t horzvert, horztime, verttime, squaredhorz, squaredvert, squaredtime, gradient;
    };
    // 181 is the largest derivative whose square still fits: 181^2 = 32761, but 182^2 = 33124. In
    // the row of 255 and -255, Ix Iy and Ix It are -65025 and clamp at the lower end, while Iy It
    // is +65025 and clamps at the upper.
    const std::vector<Case> cases = {
        {100, 0, 50, 0, 5000, 0, 10000, 0, 2500, 10000},
        {200, 0, 200, 0, 32767, 0, 32767, 0, 32767, 32767},
        {-60, 80, -30, -4800, 1800, -2400, 3600, 6400, 900, 10000},
        {150, 120, -2, 18000, -300, -240, 22500, 14400, 4, 32767}, // only the sum saturates
        {255, -255, -255, -32768, -32768, 32767, 32767, 32767, 32767, 32767},
        {181, 0, 181, 0, 32761, 0, 32761, 0, 32761, 32761},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    const auto ix = row_of<std::int16_t>(cases, [](const Case& c) { return c.ix; });
    const auto iy = row_of<std::int16_t>(cases, [](const Case& c) { return c.iy; });
    const auto it = row_of<std::int16_t>(cases, [](const Case& c) { return c.it; });
    const std::int32_t n = ix.width;
    P16 hv(n, 1), ht(n, 1), vt(n, 1), sh(n, 1), sv(n, 1), st(n, 1), sg(n, 1);
    // This step needs It alone, so its place among the three calls is free. The squared gradient
    // reads the squares that compute_cross_products writes and has to come after it.
    compute_squaredtimederiv(it.view(), st.view());
    // The five outputs are matched by position and share one type, so a swapped pair would still
    // compile. The order is Ix Iy, Ix It, Iy It, Ix^2, Iy^2.
    compute_cross_products(
        ix.view(), iy.view(), it.view(), {hv.view(), ht.view(), vt.view(), sh.view(), sv.view()});
    compute_squaredgradient(sh.view(), sv.view(), sg.view());

    EXPECT_TRUE(images_equal(hv, row_of<std::int16_t>(cases, [](const Case& c) { return c.horzvert; })));
    EXPECT_TRUE(images_equal(ht, row_of<std::int16_t>(cases, [](const Case& c) { return c.horztime; })));
    EXPECT_TRUE(images_equal(vt, row_of<std::int16_t>(cases, [](const Case& c) { return c.verttime; })));
    EXPECT_TRUE(images_equal(sh, row_of<std::int16_t>(cases, [](const Case& c) { return c.squaredhorz; })));
    EXPECT_TRUE(images_equal(sv, row_of<std::int16_t>(cases, [](const Case& c) { return c.squaredvert; })));
    EXPECT_TRUE(images_equal(st, row_of<std::int16_t>(cases, [](const Case& c) { return c.squaredtime; })));
    EXPECT_TRUE(images_equal(sg, row_of<std::int16_t>(cases, [](const Case& c) { return c.gradient; })));
}

// The scaled value is squaredtime x s, clamped to 32767, and the margin is that minus the
// gradient. A pixel is valid when both masks are set and the margin is at least 0. A squaredtime
// of 101 scales to 101 x 99 = 9999, which covers a gradient of 9999 but not one of 10000.
TEST(Validation, MarginAndThresholdsAtTheirEdges) {
    struct Case {
        std::int16_t squaredtime, gradient;
        std::int16_t scaled, margin;
        std::uint8_t timemask, gradmask, valid;
    };
    // Default thresholds: tt 4, tg 100, s 99.
    const std::vector<Case> cases = {
        {2500, 10000, 32767, 22767, 255, 255, 255}, // Ix 100, It 50
        {32767, 32767, 32767, 0, 255, 255, 255},    // Ix 200, It 200: the margin is exactly 0
        {101, 10000, 9999, -1, 255, 255, 0},        // the margin misses by one
        {101, 9999, 9999, 0, 255, 255, 255},        // and meets
        {4, 100, 396, 296, 255, 255, 255},          // both thresholds met exactly
        {3, 100, 297, 197, 0, 255, 0},              // It^2 short
        {4, 99, 396, 297, 255, 0, 0},               // gradient short
        {0, 0, 0, 0, 0, 0, 0},
    };
    const auto st = row_of<std::int16_t>(cases, [](const Case& c) { return c.squaredtime; });
    const auto sg = row_of<std::int16_t>(cases, [](const Case& c) { return c.gradient; });
    const std::int32_t n = st.width;
    P16 scaled(n, 1), margin(n, 1);
    // The fill of 7 is neither 0 nor 255, so a pixel of the mask that is never written fails the
    // comparison below.
    P8 timemask(n, 1), gradmask(n, 1), valid(n, 1, std::uint8_t{7});
    validate_flow(st.view(),
                  sg.view(),
                  derive_validation_thresholds(2.0f, 10.0f, 0.1f),
                  {scaled.view(), margin.view(), timemask.view(), gradmask.view(), valid.view()});
    EXPECT_TRUE(images_equal(scaled, row_of<std::int16_t>(cases, [](const Case& c) { return c.scaled; })));
    EXPECT_TRUE(images_equal(margin, row_of<std::int16_t>(cases, [](const Case& c) { return c.margin; })));
    EXPECT_TRUE(
        images_equal(timemask, row_of<std::uint8_t>(cases, [](const Case& c) { return c.timemask; })));
    EXPECT_TRUE(
        images_equal(gradmask, row_of<std::uint8_t>(cases, [](const Case& c) { return c.gradmask; })));
    EXPECT_TRUE(images_equal(valid, row_of<std::uint8_t>(cases, [](const Case& c) { return c.valid; })));
}

// The same five pixels go through validation under each group of settings, so a change in the
// result comes from the thresholds alone.
TEST(Validation, SettingsDecideWhichPixelsPass) {
    // Pixels as (squaredtimederiv, squaredgradient).
    const P16 st(5, 1, {32767, 32767, 9, 9, 0});
    // 32761 is 181^2 and so equals the limit that grad = 181 gives. The gradient of 1 is the
    // smallest that a scale of 0 rejects, with a margin of 0 - 1 = -1.
    const P16 sg(5, 1, {32767, 32761, 0, 1, 0});
    struct Case {
        float timederiv, grad, flowmag;
        P8 valid;
    };
    // In the fourth case 0.5^2 = 0.25 is cut down to 0 for both limits and s is 99: 9 x 99 = 891
    // covers the gradients 0 and 1, and the last pixel meets its margin with 0 - 0. The NaN
    // settings become 32768, 32768 and 0, which reject all five.
    const Case cases[] = {
        {2.0f, 181.0f, 0.1f, P8(5, 1, {255, 255, 0, 0, 0})},     // tg 32761: the strongest gradients pass
        {2.0f, 182.0f, 0.1f, P8(5, 1, {0, 0, 0, 0, 0})},         // tg 32768: none does
        {0.5f, 0.5f, 1.5f, P8(5, 1, {0, 0, 255, 0, 255})},       // s 0: only zero gradients meet the margin
        {0.5f, 0.5f, 0.1f, P8(5, 1, {255, 255, 255, 255, 255})}, // tt 0 and tg 0: It = 0 passes too
        {nan, nan, nan, P8(5, 1, {0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        P16 scaled(5, 1), margin(5, 1);
        P8 timemask(5, 1), gradmask(5, 1), valid(5, 1);
        validate_flow(st.view(),
                      sg.view(),
                      derive_validation_thresholds(c.timederiv, c.grad, c.flowmag),
                      {scaled.view(), margin.view(), timemask.view(), gradmask.view(), valid.view()});
        EXPECT_TRUE(images_equal(valid, c.valid)) << c.timederiv << " " << c.grad << " " << c.flowmag;
    }
}

// The inputs span the whole signed range, so they include negative values, which no clamped square
// can have.
TEST(Validation, MasksHoldOnlyZeroOr255) {
    const P16 st = scrambled<std::int16_t>(32, 8, -32768, 32767, 11);
    const P16 sg = scrambled<std::int16_t>(32, 8, -32768, 32767, 12);
    P16 scaled(32, 8), margin(32, 8);
    P8 timemask(32, 8), gradmask(32, 8), valid(32, 8);
    validate_flow(st.view(),
                  sg.view(),
                  derive_validation_thresholds(2.0f, 10.0f, 0.1f),
                  {scaled.view(), margin.view(), timemask.view(), gradmask.view(), valid.view()});
    int passed = 0;
    for (const P8* mask : {&timemask, &gradmask, &valid}) {
        for (const std::uint8_t v : mask->values) {
            // The unary plus promotes the value to int; a std::uint8_t would be streamed as a
            // character.
            ASSERT_TRUE(v == 0 || v == 255) << +v;
        }
    }
    for (const std::uint8_t v : valid.values) {
        passed += v == 255 ? 1 : 0;
    }
    // The image has 32 x 8 = 256 pixels. At least one has to pass and one has to fail, otherwise
    // the loop above would have seen just one of the two values in the valid mask.
    EXPECT_GT(passed, 0);
    EXPECT_LT(passed, 256);
}

// Bit-exact float comparison that names the sign of a zero.
::testing::AssertionResult same_float(float actual, float expected) {
    // The == operator takes -0.0 and 0.0 as equal and NaN as unequal to itself. The flow tests
    // tell -0.0 at a valid pixel from 0.0 at a rejected one, so they need this stricter
    // comparison.
    if (same_value(actual, expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << show(actual) << (std::signbit(actual) ? " (sign set)" : "") << " vs " << show(expected)
           << (std::signbit(expected) ? " (sign set)" : "");
}

// The magnitude is |It| / sqrt(squared gradient); the components are -(It Ix) and -(It Iy) over
// the squared gradient, taken from the clamped products. For Ix -60, Iy 80, It -30 that is 30 /
// 100 = 0.3, -1800 / 10000 = -0.18 and 2400 / 10000 = 0.24.
TEST(Flow, FromDerivativesToFlowWithTheDefaultSettings) {
    struct Case {
        std::int16_t ix, iy, it;
        std::uint8_t valid;
        float magnitude, horz, vert;
    };
    // With Ix = 200 the squared gradient is 32767 instead of 40000, so the magnitude is above the
    // 1.0 that the exact square would give.
    const float saturated_magnitude = static_cast<float>(200.0 / std::sqrt(32767.0));
    const std::vector<Case> cases = {
        {100, 0, 50, 255, 0.5f, -0.5f, -0.0f}, // the zero numerator gives -0.0
        {200, 0, 200, 255, saturated_magnitude, -1.0f, -0.0f},
        {-60, 80, -30, 255, 0.3f, static_cast<float>(-1800.0 / 10000.0), 0.24f},
        {-200,
         0,
         200,
         255,
         saturated_magnitude,
         static_cast<float>(32768.0 / 32767.0),
         -0.0f},                          // It Ix clamps at -32768
        {100, 0, 0, 0, 0.0f, 0.0f, 0.0f}, // It = 0 fails tt = 4
        {5, 5, 10, 0, 0.0f, 0.0f, 0.0f},  // squared gradient 50 fails tg = 100
        {100, 0, 5, 0, 0.0f, 0.0f, 0.0f}, // 25 x 99 < 10000: the flow is too small to trust
    };
    const auto ix = row_of<std::int16_t>(cases, [](const Case& c) { return c.ix; });
    const auto iy = row_of<std::int16_t>(cases, [](const Case& c) { return c.iy; });
    const auto it = row_of<std::int16_t>(cases, [](const Case& c) { return c.it; });
    const std::int32_t n = ix.width;
    P16 hv(n, 1), ht(n, 1), vt(n, 1), sh(n, 1), sv(n, 1), st(n, 1), sg(n, 1), scaled(n, 1), margin(n, 1);
    P8 timemask(n, 1), gradmask(n, 1), valid(n, 1);
    P32 magnitude(n, 1, nan), horz(n, 1, nan), vert(n, 1, nan);
    // The calls below read what earlier ones wrote: validation takes st and sg, and the two flow
    // steps take the mask, sg and, for the components, the products with It.
    compute_squaredtimederiv(it.view(), st.view());
    compute_cross_products(
        ix.view(), iy.view(), it.view(), {hv.view(), ht.view(), vt.view(), sh.view(), sv.view()});
    compute_squaredgradient(sh.view(), sv.view(), sg.view());
    validate_flow(st.view(),
                  sg.view(),
                  derive_validation_thresholds(2.0f, 10.0f, 0.1f),
                  {scaled.view(), margin.view(), timemask.view(), gradmask.view(), valid.view()});
    compute_flowmagnitude(valid.view(), it.view(), sg.view(), magnitude.view());
    compute_flow_components(valid.view(), ht.view(), vt.view(), sg.view(), horz.view(), vert.view());

    // The table uses the formula itself, so this ties its result to a number written out.
    EXPECT_NEAR(saturated_magnitude, 1.1049, 1e-4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "Ix " << c.ix << " Iy " << c.iy << " It " << c.it);
        EXPECT_EQ(+valid.values[i], +c.valid);
        EXPECT_TRUE(same_float(magnitude.values[i], c.magnitude));
        EXPECT_TRUE(same_float(horz.values[i], c.horz));
        EXPECT_TRUE(same_float(vert.values[i], c.vert));
    }
}

// The quotients are formed only where the mask is nonzero and the squared gradient is above 0;
// elsewhere all three outputs are +0.0, not -0.0.
TEST(Flow, ValuesAtValidPixelsWithoutAPositiveGradientAreZero) {
    // With tt = tg = 0 a pixel without gradient is valid; its quotients would divide by zero. Other
    // inputs no pipeline produces (negative squared gradient, any nonzero mask value) are handled too.
    struct Case {
        std::uint8_t valid;
        std::int16_t it, horztime, verttime, gradient;
        float magnitude, horz, vert;
    };
    // In the fourth row |It| and the negated horztime are both 32768, one more than a 16-bit value
    // holds, so they have to be widened before the sign changes. Its mask value of 1 counts as
    // valid just as 255 does.
    const std::vector<Case> cases = {
        {255, 3, 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {255, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {255, 3, 6, 9, -5, 0.0f, 0.0f, 0.0f},
        {1,
         -32768,
         -32768,
         32767,
         32767,
         static_cast<float>(32768.0 / std::sqrt(32767.0)),
         static_cast<float>(32768.0 / 32767.0),
         -1.0f},
        {0, 50, 5000, 0, 10000, 0.0f, 0.0f, 0.0f},
    };
    // The mask comes straight from the table and not from validate_flow, which allows pairs such
    // as a valid pixel with a gradient of -5.
    const auto valid = row_of<std::uint8_t>(cases, [](const Case& c) { return c.valid; });
    const auto it = row_of<std::int16_t>(cases, [](const Case& c) { return c.it; });
    const auto ht = row_of<std::int16_t>(cases, [](const Case& c) { return c.horztime; });
    const auto vt = row_of<std::int16_t>(cases, [](const Case& c) { return c.verttime; });
    const auto sg = row_of<std::int16_t>(cases, [](const Case& c) { return c.gradient; });
    const std::int32_t n = valid.width;
    P32 magnitude(n, 1, nan), horz(n, 1, nan), vert(n, 1, nan);
    compute_flowmagnitude(valid.view(), it.view(), sg.view(), magnitude.view());
    compute_flow_components(valid.view(), ht.view(), vt.view(), sg.view(), horz.view(), vert.view());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        EXPECT_TRUE(same_float(magnitude.values[i], c.magnitude));
        EXPECT_TRUE(same_float(horz.values[i], c.horz));
        EXPECT_TRUE(same_float(vert.values[i], c.vert));
    }
}

} // namespace
} // namespace dravix
