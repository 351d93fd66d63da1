// The fast colour coding and the fast robust radius against their plain references, bit for bit: the
// angle approximation within its stated bound, the coding on millions of vectors (random, at and around
// every colour of the wheel, at the seam, around the rim, signed zeros, extreme scales), and the radius
// on fields with ties, near ties, masks and unknown flow.
#include "colour_wheel.h"
#include "dravix/media/flow_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace dravix::media {
namespace {

TEST(FlowColourFast, TheAngleIsWithinItsBound) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    double worst = 0.0;
    for (int i = 0; i < 2000000; ++i) {
        const double x = std::ldexp(unit(random), exponent(random));
        const double y =
            i % 7 == 0 ? x * (1.0 + 1e-9 * unit(random)) : std::ldexp(unit(random), exponent(random));
        if (x == 0.0 && y == 0.0) {
            continue;
        }
        worst = std::max(worst, std::fabs(detail::half_turns(y, x) - std::atan2(y, x) / std::numbers::pi));
    }
    EXPECT_LT(worst, 3e-11);
    // The axes and the signs of zero, as atan2 has them.
    const double zero = 0.0;
    for (const auto& [y, x] : {std::pair{zero, 1.0},
                               {-zero, 1.0},
                               {zero, -1.0},
                               {-zero, -1.0},
                               {1.0, zero},
                               {1.0, -zero},
                               {-1.0, zero},
                               {-1.0, -zero},
                               {2.0, 2.0},
                               {-3.0, 3.0}}) {
        const double exact = std::atan2(y, x) / std::numbers::pi;
        EXPECT_NEAR(detail::half_turns(y, x), exact, 3e-11) << y << " " << x;
        EXPECT_EQ(std::signbit(detail::half_turns(y, x)), std::signbit(exact)) << y << " " << x;
    }
}

// Codes the vectors both ways and reports the first difference.
void expect_as_reference(const std::vector<float>& u, const std::vector<float>& v, float max_radius) {
    std::vector<std::uint8_t> fast(u.size() * 3);
    detail::flow_colours(u.data(), v.data(), nullptr, u.size(), max_radius, fast.data());
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::uint8_t plain[3];
        detail::flow_colour_reference(u[i], v[i], max_radius, plain);
        ASSERT_TRUE(std::equal(plain, plain + 3, fast.data() + 3 * i))
            << "difference at (" << u[i] << ", " << v[i] << ") radius " << max_radius << ": fast "
            << int{fast[3 * i]} << " " << int{fast[3 * i + 1]} << " " << int{fast[3 * i + 2]} << ", plain "
            << int{plain[0]} << " " << int{plain[1]} << " " << int{plain[2]};
    }
}

TEST(FlowColourFast, RandomVectorsAtEveryScaleCodeAsTheReference) {
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (float max_radius : {1.0f, 0.37f, 5.0f, 1e-30f, 1e30f}) {
        std::vector<float> u;
        std::vector<float> v;
        for (int i = 0; i < 1000000; ++i) {
            // Most near the rim, where every channel is in play; some at any scale.
            const float scale = i % 10 == 0 ? std::ldexp(max_radius, exponent(random)) : max_radius;
            u.push_back(scale * normal(random));
            v.push_back(scale * normal(random));
        }
        SCOPED_TRACE(max_radius);
        expect_as_reference(u, v, max_radius);
    }
}

TEST(FlowColourFast, VectorsAtTheWheelsColoursItsSeamAndItsRimCodeAsTheReference) {
    std::vector<float> u;
    std::vector<float> v;
    // Place k on the wheel is the angle atan2(-v, -u) = pi (2k / 54 - 1); around each, by tiny steps.
    const double offsets[] = {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 3e-8, -3e-8, 1e-6, -1e-6, 1e-4, -1e-4};
    const double lengths[] = {0.25, 0.5, 0.999999, 1.0, 1.0000001, 1.5, 0.7071067811865476};
    for (int k = 0; k <= 54; ++k) {
        const double angle = std::numbers::pi * (2.0 * k / 54.0 - 1.0);
        for (double offset : offsets) {
            for (double length : lengths) {
                // atan2(-v, -u) = angle: (-u, -v) = length (cos, sin).
                u.push_back(static_cast<float>(-length * std::cos(angle + offset)));
                v.push_back(static_cast<float>(-length * std::sin(angle + offset)));
            }
        }
    }
    // The seam (flow to the right), signed zeros, the axes, still flow.
    for (float small :
         {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-7f, -1e-7f, std::numeric_limits<float>::denorm_min()}) {
        for (float along : {1.0f, 0.5f, 2.0f, -1.0f, 0.0f, -0.0f}) {
            u.push_back(along);
            v.push_back(small);
            u.push_back(small);
            v.push_back(along);
        }
    }
    // Lengths sweeping through the rim in the smallest steps float has.
    float length = 1.0f;
    for (int i = 0; i < 64; ++i) {
        for (float s : {1.0f, -1.0f}) {
            u.push_back(s * length * 0.6f);
            v.push_back(s * length * 0.8f);
        }
        length = std::nextafter(length, i < 32 ? 0.0f : 2.0f);
        if (i == 31) {
            length = 1.0f;
        }
    }
    expect_as_reference(u, v, 1.0f);
    expect_as_reference(u, v, 0.5f);
}

TEST(FlowColourFast, AFieldCodesInvalidAndUnknownVectorsBlack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> u = {1, nan, 1, inf, 2e9f, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.2f};
    const std::vector<float> v = {0, 0, nan, 0, 0, -inf, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.1f};
    // Eight invalid in a row (a run the coding passes over at once), then valid ones.
    const std::vector<std::uint8_t> valid = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 255};
    std::vector<std::uint8_t> rgb(u.size() * 3, 0xCD);
    colour_code_flow(
        u.data(), v.data(), valid.data(), static_cast<std::int32_t>(u.size()), 1, 1.0f, rgb.data());
    for (std::size_t i = 0; i < u.size(); ++i) {
        std::uint8_t plain[3];
        detail::flow_colour_reference(u[i], v[i], 1.0f, plain);
        if (valid[i] == 0) {
            plain[0] = plain[1] = plain[2] = 0;
        }
        EXPECT_TRUE(std::equal(plain, plain + 3, rgb.data() + 3 * i)) << "pixel " << i;
    }
}

// The documented radius, as plainly as it can be said.
float plain_radius(const std::vector<float>& u,
                   const std::vector<float>& v,
                   const std::vector<std::uint8_t>& valid,
                   float q) {
    std::vector<float> radii;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (valid[i] != 0 && std::isfinite(u[i]) && std::isfinite(v[i]) && std::fabs(u[i]) <= 1e9f &&
            std::fabs(v[i]) <= 1e9f) {
            radii.push_back(
                static_cast<float>(std::hypot(static_cast<double>(u[i]), static_cast<double>(v[i]))));
        }
    }
    if (radii.empty()) {
        return 1.0f;
    }
    std::sort(radii.begin(), radii.end());
    const double rank = std::ceil(static_cast<double>(q) * static_cast<double>(radii.size())) - 1.0;
    const float r =
        radii[static_cast<std::size_t>(std::clamp(rank, 0.0, static_cast<double>(radii.size() - 1)))];
    return r > 0.0f ? r : 1.0f;
}

TEST(FlowColourFast, TheRadiusIsThePlainOneOnFieldsOfTiesAndNearTies) {
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int field = 0; field < 60; ++field) {
        const std::size_t n = 1 + static_cast<std::size_t>(field) * 997 % 20000;
        std::vector<float> u(n);
        std::vector<float> v(n);
        std::vector<std::uint8_t> valid(n);
        for (std::size_t i = 0; i < n; ++i) {
            switch (pick(random)) {
            case 0: // ties: the same length in other directions
                u[i] = 3.0f;
                v[i] = 4.0f;
                break;
            case 1:
                u[i] = -4.0f;
                v[i] = 3.0f;
                break;
            case 2: // near ties: one step away
                u[i] = std::nextafter(3.0f, 9.0f);
                v[i] = 4.0f;
                break;
            case 3:
                u[i] = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 5);
                v[i] = 0.0f;
                break;
            case 4:
                u[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 3e9f;
                v[i] = 1.0f;
                break;
            default:
                u[i] = normal(random) * (field % 3 == 0 ? 1e-20f : 5.0f);
                v[i] = normal(random);
            }
            valid[i] = static_cast<std::uint8_t>(i % 11 < 3 ? 0 : 1 + i % 200);
        }
        // Runs of invalid vectors longer than eight.
        std::fill(
            valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 40)), 0);
        for (float q : {1e-6f, 0.25f, 0.5f, 0.99f, 1.0f}) {
            SCOPED_TRACE("field " + std::to_string(field) + " quantile " + std::to_string(q));
            EXPECT_EQ(robust_max_radius(u.data(), v.data(), valid.data(), static_cast<std::int32_t>(n), 1, q),
                      plain_radius(u, v, valid, q));
        }
    }
}

} // namespace
} // namespace dravix::media
