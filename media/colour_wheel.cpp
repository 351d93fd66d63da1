#include "colour_wheel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dravix::media::detail {
namespace {

// The wheel's segments, in order round the circle: the number of colours each holds while one
// channel ramps from its start to its end (255 * i / n, rounded down, as the field's tables are).
struct Segment {
    int colours;
    // Which channel ramps, and whether up (0 to 255) or down (255 to 0); the other two are fixed.
    int channel;
    bool up;
    std::array<int, 3> fixed;
};
constexpr std::array<Segment, 6> segments = {{
    // {colours, ramping channel, ramping up, {R, G, B}: the fixed channels; the ramping one unused}
    {15, 1, true, {255, 0, 0}},  // red to yellow
    {6, 0, false, {0, 255, 0}},  // yellow to green
    {4, 2, true, {0, 255, 0}},   // green to cyan
    {11, 1, false, {0, 0, 255}}, // cyan to blue
    {13, 0, true, {0, 0, 255}},  // blue to magenta
    {6, 2, false, {255, 0, 0}},  // magenta to red
}};

constexpr int wheel_size = 15 + 6 + 4 + 11 + 13 + 6;

constexpr std::array<std::array<std::uint8_t, 3>, wheel_size> make_wheel() {
    std::array<std::array<std::uint8_t, 3>, wheel_size> wheel{};
    int k = 0;
    for (const Segment& s : segments) {
        for (int i = 0; i < s.colours; ++i, ++k) {
            for (int c = 0; c < 3; ++c) {
                const int ramp = s.up ? 255 * i / s.colours : 255 - 255 * i / s.colours;
                wheel[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(c == s.channel ? ramp : s.fixed[static_cast<std::size_t>(c)]);
            }
        }
    }
    return wheel;
}

constexpr auto wheel = make_wheel();

// The wheel's channels as the formula uses them, each / 255.0.
const std::array<std::array<double, 3>, wheel_size> wheel_fractions = [] {
    std::array<std::array<double, 3>, wheel_size> fractions{};
    for (std::size_t k = 0; k < fractions.size(); ++k) {
        for (std::size_t c = 0; c < 3; ++c) {
            fractions[k][c] = wheel[k][c] / 255.0;
        }
    }
    return fractions;
}();

// half_turns() itself, inside this file so that the loop of places() takes it in and vectorises.
inline double half_turns_inline(double y, double x) {
    constexpr double pi = std::numbers::pi;
    constexpr double tan_pi_8 = 0.41421356237309503;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    // The first octant: t = tan of the angle, 0 to 1, is low / high. Above tan(pi/8),
    // atan(t) = pi/4 + atan((t - 1) / (t + 1)) = pi/4 + atan((low - high) / (low + high)), whose
    // argument is within tan(pi/8) of 0: one division either way.
    const double low = std::min(ax, ay);
    const double high = std::max(ax, ay);
    const bool reduced = low > tan_pi_8 * high;
    const double t = (reduced ? low - high : low) / (reduced ? low + high : high);
    // atan(t) = t - t^3/3 + t^5/5 - ... to t^21: an alternating series of shrinking terms, so the
    // error is below the first term left out, tan(pi/8)^23 / 23 < 7e-11 (and 7e-11 / pi < 3e-11).
    const double t2 = t * t;
    // clang-format off
    const double series = 1.0 - t2 * (1.0 / 3 - t2 * (1.0 / 5 - t2 * (1.0 / 7 - t2 * (1.0 / 9 - t2 * (1.0 / 11 -
                          t2 * (1.0 / 13 - t2 * (1.0 / 15 - t2 * (1.0 / 17 - t2 * (1.0 / 19 - t2 * (1.0 / 21))))))))));
    // clang-format on
    double angle = (reduced ? pi / 4 : 0.0) + t * series;
    angle = ay > ax ? pi / 2 - angle : angle;
    angle = std::copysign(1.0, x) < 0.0 ? pi - angle : angle;
    // angle >= 0 here: y's sign bit, -0 included, makes it negative.
    return std::copysign(angle, y) * (1.0 / pi);
}

// The fast coding agrees with the reference wherever its place on the wheel (at most 27 * 3e-11 from
// the reference's) and its radius (a few units in the last place from it) cannot move a result across
// a boundary: a place this close to a colour of the wheel, a radius this close to 1 (where the
// formula changes), or a channel (which moves by at most 64 per unit of place) this close to a whole
// number goes to the reference instead. Each margin is orders of magnitude above the difference.
constexpr double knot_margin = 1e-6;
constexpr double radius_margin = 1e-12;
constexpr double value_margin = 1e-6;

// Whether the eight bytes at `bytes` are all zero.

// Vectors are coded in blocks: first the radius and the place of each (branch-free, so that the loop
// vectorises), then the colours.
constexpr std::size_t block = 512;

void places(
    const float* u, const float* v, std::size_t n, double inverse_radius, double* radius, double* place) {
    for (std::size_t i = 0; i < n; ++i) {
        // Unknown flow gives nonsense here; the colour loop paints it black before reading it.
        const double fx = static_cast<double>(u[i]) * inverse_radius;
        const double fy = static_cast<double>(v[i]) * inverse_radius + 0.0;
        radius[i] = std::sqrt(fx * fx + fy * fy);
        place[i] = (half_turns_inline(-fy, -fx) + 1.0) * ((wheel_size - 1) / 2.0);
    }
}

// The colour of one vector from its radius and place, or false when the reference must decide. The
// tests are combined without branching: which of them fails depends on the data, and hardly ever
// one does.
bool colour_of(double radius, double place, std::uint8_t* rgb) {
    if (radius == 0.0) {
        // 1 - 0 * (1 - colour) is 1 whatever the hue: still flow is white.
        rgb[0] = rgb[1] = rgb[2] = 255;
        return true;
    }
    const int k0 = static_cast<int>(place);
    const double f = place - k0;
    // Near a colour of the wheel the reference may take the pair on its other side; near 1 the
    // other branch of the formula. (Outside 0 .. wheel_size - 1, f fails its test too.)
    const bool off_the_rim = std::fabs(radius - 1.0) >= radius_margin;
    bool clear = (f >= knot_margin) & (f <= 1.0 - knot_margin) & off_the_rim;
    const int first = clear ? k0 : 0;
    const int second = first + 1 == wheel_size ? 0 : first + 1;
    const bool inside = radius <= 1.0;
    std::uint8_t out[3];
    for (std::size_t c = 0; c < 3; ++c) {
        const double c0 = wheel_fractions[static_cast<std::size_t>(first)][c];
        const double c1 = wheel_fractions[static_cast<std::size_t>(second)][c];
        double colour = (1.0 - f) * c0 + f * c1;
        colour = inside ? 1.0 - radius * (1.0 - colour) : colour * 0.75;
        const double value = 255.0 * colour;
        // A fixed channel (0 or 1 at both ends) blends to exactly 0 or 1 for every f in [0, 1); then
        // the value is exact (255, 191.25 or 0) but for 0 inside the rim, where it is 255 (1 - radius).
        // Every other value must be clear of a whole number. value >= 0: truncation is the floor.
        const int whole = static_cast<int>(value);
        const double fraction = value - static_cast<double>(whole);
        const bool exact = (c0 == c1) & !(inside & (c0 == 0.0));
        clear &= exact | ((fraction >= value_margin) & (fraction <= 1.0 - value_margin));
        out[c] = static_cast<std::uint8_t>(whole);
    }
    if (!clear) {
        return false;
    }
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
    return true;
}

} // namespace

double half_turns(double y, double x) {
    return half_turns_inline(y, x);
}

void flow_colour_reference(float u, float v, float max_radius, std::uint8_t* rgb) {
    if (!known_flow(u, v)) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Double precision: u / max_radius may be far beyond float's range for a tiny radius.
    const double fx = static_cast<double>(u) / max_radius;
    // Adding 0 turns -0 into +0, so that flow straight to the right is red whatever the sign of its
    // zero v (the wheel's seam lies there).
    const double fy = static_cast<double>(v) / max_radius + 0.0;
    const double radius = std::sqrt(fx * fx + fy * fy);
    // The angle from -1 to 1 (half turns) and its place on the wheel, from 0 to wheel_size - 1.
    const double angle = std::atan2(-fy, -fx) / std::numbers::pi;
    const double place = (angle + 1.0) / 2.0 * (wheel_size - 1);
    const int k0 = static_cast<int>(place);
    const int k1 = (k0 + 1) % wheel_size;
    const double f = place - k0;
    for (std::size_t c = 0; c < 3; ++c) {
        const double c0 = wheel_fractions[static_cast<std::size_t>(k0)][c];
        const double c1 = wheel_fractions[static_cast<std::size_t>(k1)][c];
        double colour = (1.0 - f) * c0 + f * c1;
        // Saturation grows with the radius up to 1; beyond it the full colour is dimmed.
        colour = radius <= 1.0 ? 1.0 - radius * (1.0 - colour) : colour * 0.75;
        rgb[c] = static_cast<std::uint8_t>(255.0 * colour);
    }
}

void flow_colours(const float* u,
                  const float* v,
                  const std::uint8_t* valid,
                  std::size_t count,
                  float max_radius,
                  std::uint8_t* rgb) {
    // Black first; then each block's valid, known vectors are gathered (flow fields are mostly
    // invalid: only those are worth the arithmetic), their places computed in one vectorised loop and
    // their colours written.
    std::memset(rgb, 0, count * 3);
    const double inverse_radius = 1.0 / static_cast<double>(max_radius);
    std::uint32_t index[block];
    float gathered_u[block];
    float gathered_v[block];
    double radius[block];
    double place[block];
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t n = std::min(block, count - start);
        std::size_t m = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = start + i;
            // Eight invalid vectors in a row are passed over at once.
            if (valid != nullptr && i % 8 == 0 && n - i >= 8 && all_zero8(valid + at)) {
                i += 7;
                continue;
            }
            index[m] = static_cast<std::uint32_t>(i);
            gathered_u[m] = u[at];
            gathered_v[m] = v[at];
            // Written always, kept only when it counts: no branch on the data.
            const bool known = known_flow(u[at], v[at]);
            m += static_cast<std::size_t>((valid == nullptr || valid[at] != 0) & known);
        }
        places(gathered_u, gathered_v, m, inverse_radius, radius, place);
        for (std::size_t k = 0; k < m; ++k) {
            std::uint8_t* out = rgb + 3 * (start + index[k]);
            if (!colour_of(radius[k], place[k], out)) {
                flow_colour_reference(gathered_u[k], gathered_v[k], max_radius, out);
            }
        }
    }
}

void flow_colour(float u, float v, float max_radius, std::uint8_t* rgb) {
    flow_colours(&u, &v, nullptr, 1, max_radius, rgb);
}

} // namespace dravix::media::detail
