// Flow as colour: the Middlebury colour coding that optical-flow papers and tools draw. Direction is
// hue and magnitude is saturation: no motion is white, motion of max_radius is the pure colour of
// its direction, and motion beyond max_radius keeps that colour dimmed to 75 %.
//
// The wheel has 55 colours in six segments: red to yellow (15), yellow to green (6), green to cyan
// (4), cyan to blue (11), blue to magenta (13), magenta to red (6). A flow (u, v), u to the right and
// v downwards as in image coordinates, normalised by max_radius, sits at angle atan2(-v, -u) / pi on
// the wheel, interpolated between its two nearest colours; each channel is 255 times its value,
// rounded down. The colours of the unit vector of each direction (components 1 or 0.70710677) at
// max_radius 1:
//
//   right         (1, 0)   255,   0,   0  red
//   down-right    (1, 1)   255, 114,   0  orange
//   down          (0, 1)   255, 229,   0  yellow
//   down-left    (-1, 1)    32, 255,   0  yellow-green
//   left         (-1, 0)     0, 209, 255  sky blue
//   up-left     (-1, -1)     0,  52, 255  blue
//   up           (0, -1)    88,   0, 255  violet
//   up-right     (1, -1)   220,   0, 255  magenta
//
// Twice as long, each is dimmed to 75 % (red becomes 191, 0, 0); half as long, it is halfway to white
// (red becomes 255, 127, 127).
//
// A pixel is black when the valid mask says so, or when u or v is not finite or has a magnitude above
// 1e9 (how .flo files mark unknown flow).
#pragma once

#include <cstdint>
#include <vector>

namespace dravix::media {

// An 8-bit RGB picture: rows contiguous, width * 3 bytes each (red, green, blue), top row first.
struct RgbImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Codes width * height flow vectors (rows contiguous in u and v) into rgb_out, which holds
// width * height * 3 bytes. `valid` is null (every pixel valid) or width * height bytes, 0 meaning
// invalid. max_radius is the magnitude drawn at full saturation: positive and finite.
void colour_code_flow(const float* u,
                      const float* v,
                      const std::uint8_t* valid,
                      std::int32_t width,
                      std::int32_t height,
                      float max_radius,
                      std::uint8_t* rgb_out);

// A max_radius that a few outliers cannot dominate: the magnitude below which the fraction `quantile`
// (0 < quantile <= 1; 1 is the true maximum) of the valid, known vectors lies. 1 when there are none
// or all are zero, so that a still field codes white.
float robust_max_radius(const float* u,
                        const float* v,
                        const std::uint8_t* valid,
                        std::int32_t width,
                        std::int32_t height,
                        float quantile = 0.99f);

// The legend of the coding: a size x size picture (size from 32 to 4096) with the colour wheel on
// black. The centre is pixel (size / 2, size / 2) and the wheel's radius is size * 36 / 100 (both
// rounded down); a pixel at offset (dx, dy) from the centre within the radius shows the colour of
// flow (dx, dy) coded with max_radius the wheel's radius. Gray axes run outside the wheel, with
// arrowheads and the letters x and y at their positive ends: x to the right, y downwards.
RgbImage colour_wheel_legend(std::int32_t size);

} // namespace dravix::media
