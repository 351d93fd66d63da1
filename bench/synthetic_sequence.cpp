#include "synthetic_sequence.h"

#include <algorithm>
#include <cmath>

namespace dravix::bench {

namespace {

// Value noise on an integer lattice, smoothly interpolated: texture that moves sub-pixel.
double lattice(std::int64_t x, std::int64_t y) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h & 0xFFFF) / 65535.0;
}

// floor(x) for the lattice coordinates, which stay far inside the 32-bit range; exact. On i686 a
// conversion of a double to 64 bits goes through the x87 unit, switching its rounding mode twice each
// time, which made the 32-bit Windows build take over twice as long to draw the frames.
std::int32_t floor_to_int(double x) {
    const auto truncated = static_cast<std::int32_t>(x);
    return static_cast<double>(truncated) > x ? truncated - 1 : truncated;
}

double value_noise(double x, double y) {
    const std::int64_t ix = floor_to_int(x);
    const std::int64_t iy = floor_to_int(y);
    const double tx = x - static_cast<double>(ix);
    const double ty = y - static_cast<double>(iy);
    const double sx = tx * tx * (3.0 - 2.0 * tx);
    const double sy = ty * ty * (3.0 - 2.0 * ty);
    const double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * sx;
    const double bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

} // namespace

SyntheticSequence::SyntheticSequence(std::int32_t columns, std::int32_t lines, int frame_count) {
    frames_.resize(static_cast<std::size_t>(frame_count));
    for (int t = 0; t < frame_count; ++t) {
        std::vector<std::uint8_t>& frame = frames_[static_cast<std::size_t>(t)];
        frame.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines));
        // Drift of (1.25, 0.5) pixels per frame.
        const double dx = 1.25 * t;
        const double dy = 0.5 * t;
        for (std::int32_t y = 0; y < lines; ++y) {
            for (std::int32_t x = 0; x < columns; ++x) {
                const double u = x - dx;
                const double v = y - dy;
                const double coarse = value_noise(u / 24.0, v / 24.0);
                const double fine = value_noise(u / 6.0 + 100.0, v / 6.0 + 100.0);
                // Tuned so that with the default thresholds about a third of the pixels are valid
                // (0.33 recursive, 0.42 batch at 640x480).
                const double level = 128.0 + 160.0 * (coarse - 0.5) + 105.0 * (fine - 0.5);
                frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
            }
        }
    }
}

} // namespace dravix::bench
