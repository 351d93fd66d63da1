#include "scaled_gray.h"

#include "dravix/media/error.h"

#include <algorithm>
#include <cmath>

namespace dravix::media::detail {

std::vector<std::uint8_t>
scaled_gray(const std::string& name, const float* values, std::size_t count, float max_value) {
    if (values == nullptr) {
        throw Error(name + ": cannot write a picture without its values");
    }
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
            gray[i] = static_cast<std::uint8_t>(std::lround(std::min(value * scale, 255.0f)));
        }
    }
    return gray;
}

} // namespace dravix::media::detail
