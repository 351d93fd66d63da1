// The Middlebury colour wheel and the colour of one flow vector on it; colour_code_flow and the legend
// both draw through flow_colour().
#pragma once

#include <cstdint>

namespace dravix::media::detail {

// Writes the colour of flow (u, v) coded at max_radius (positive) into rgb[0..2]; black for a vector
// that is not finite or has a component above 1e9 in magnitude.
void flow_colour(float u, float v, float max_radius, std::uint8_t* rgb);

} // namespace dravix::media::detail
