// A float image as 8-bit gray for the picture writers: 0 and below (and NaN) black, max_value and
// above white, linear between, rounded to nearest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravix::media::detail {

// The width x height values, row after row, as gray. Throws Error naming `name` when the size is not
// a picture's (picture_checks.h), max_value is not positive and finite, or values is null.
std::vector<std::uint8_t> scaled_gray(
    const std::string& name, std::int32_t width, std::int32_t height, const float* values, float max_value);

} // namespace dravix::media::detail
