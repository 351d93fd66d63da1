/*
 * Maps floats linearly onto 0..255 after checking the size, the pointer and the white level, in
 * that order, so that nothing is allocated for refused arguments.
 */
#include "scaled_gray.h"

#include "dravix/media/error.h"
#include "picture_checks.h"

#include <algorithm>
#include <cmath>

namespace dravix::media::detail {

std::vector<std::uint8_t> scaled_gray(
    const std::string& name, std::int32_t width, std::int32_t height, const float* values, float max_value) {
    check_picture_size(name, "picture", width, height);
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (values == nullptr) {
        throw Error(name + ": cannot write a picture without its values");
    }
    // The negated comparison also refuses NaN, which `max_value <= 0` would let through.
    if (!(max_value > 0.0f) || !std::isfinite(max_value)) {
        throw Error(name + ": the value drawn white must be positive and finite, not " +
                    std::to_string(max_value));
    }
    std::vector<std::uint8_t> gray(count);
    const float scale = 255.0f / max_value;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = values[i];
        // Written so that NaN takes the first branch: no comparison with NaN is true.
        if (!(value > 0.0f)) {
            gray[i] = 0;
        } else if (value >= max_value) {
            gray[i] = 255;
        } else {
            // With max_value 2, the scale is 127.5, so 0.5 becomes 63.75 and rounds to 64. The cap
            // keeps the result within a byte even when a tiny max_value makes the scale infinite.
            gray[i] = static_cast<std::uint8_t>(std::lround(std::min(value * scale, 255.0f)));
        }
    }
    return gray;
}

} // namespace dravix::media::detail
