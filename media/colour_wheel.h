// The Middlebury colour wheel and the colour of one flow vector on it; colour_code_flow and the legend
// both draw through flow_colour().
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dravix::media::detail {

// Flow beyond this magnitude is how .flo files say "unknown".
inline constexpr float unknown_flow = 1e9f;

// Whether (u, v) is a known vector: NaN fails both comparisons, infinity the second. Branch-free, for
// the loops that gather vectors.
inline bool known_flow(float u, float v) {
    const bool u_known = std::fabs(u) <= unknown_flow;
    const bool v_known = std::fabs(v) <= unknown_flow;
    return u_known & v_known;
}

// Whether the eight bytes at `bytes` are all zero: eight invalid vectors the gathering loops pass over
// at once.
inline bool all_zero8(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word == 0;
}

// Writes the colour of flow (u, v) coded at max_radius (positive) into rgb[0..2]; black for a vector
// that is not finite or has a component above 1e9 in magnitude.
void flow_colour(float u, float v, float max_radius, std::uint8_t* rgb);

// The colours of `count` vectors, 3 bytes each into rgb; a vector whose `valid` byte is 0 is black
// (`valid` may be null). Bit for bit what flow_colour_reference() writes for each, several times faster.
void flow_colours(const float* u,
                  const float* v,
                  const std::uint8_t* valid,
                  std::size_t count,
                  float max_radius,
                  std::uint8_t* rgb);

// The coding as its formula reads (flow_colour.h), in double precision with the C library's atan2:
// the reference of flow_colour().
void flow_colour_reference(float u, float v, float max_radius, std::uint8_t* rgb);

// atan2(y, x) / pi for finite x and y, not both zero, within 3e-11 of the exact value, with atan2's
// signs (the sign bit of y decides between -1 and 1 on the negative x axis), and no branch, so that
// loops of it vectorise.
double half_turns(double y, double x);

} // namespace dravix::media::detail
