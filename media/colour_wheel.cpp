#include "colour_wheel.h"

#include <array>
#include <cmath>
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

// Flow beyond this magnitude is how .flo files say "unknown".
constexpr float unknown_flow = 1e9f;

} // namespace

void flow_colour(float u, float v, float max_radius, std::uint8_t* rgb) {
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > unknown_flow ||
        std::fabs(v) > unknown_flow) {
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
        const double c0 = wheel[static_cast<std::size_t>(k0)][c] / 255.0;
        const double c1 = wheel[static_cast<std::size_t>(k1)][c] / 255.0;
        double colour = (1.0 - f) * c0 + f * c1;
        // Saturation grows with the radius up to 1; beyond it the full colour is dimmed.
        colour = radius <= 1.0 ? 1.0 - radius * (1.0 - colour) : colour * 0.75;
        rgb[c] = static_cast<std::uint8_t>(255.0 * colour);
    }
}

} // namespace dravix::media::detail
