#include "dravix/media/flow_colour.h"

#include "colour_wheel.h"
#include "dravix/media/error.h"
#include "dravix/media/frame_source.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

std::size_t checked_count(const char* what, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > max_frame_pixels) {
        throw Error(std::string(what) + ": a " + std::to_string(width) + "x" + std::to_string(height) +
                    " flow field is not allowed (each side positive, at most " +
                    std::to_string(max_frame_pixels) + " pixels)");
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

bool known(float u, float v) {
    return std::isfinite(u) && std::isfinite(v) && std::fabs(u) <= 1e9f && std::fabs(v) <= 1e9f;
}

} // namespace

void colour_code_flow(const float* u,
                      const float* v,
                      const std::uint8_t* valid,
                      std::int32_t width,
                      std::int32_t height,
                      float max_radius,
                      std::uint8_t* rgb_out) {
    const std::size_t count = checked_count("colour coding", width, height);
    if (u == nullptr || v == nullptr || rgb_out == nullptr) {
        throw Error("colour coding: the u, v and output buffers are required");
    }
    if (!(max_radius > 0.0f) || !std::isfinite(max_radius)) {
        throw Error("colour coding: the maximum radius must be positive and finite, not " +
                    std::to_string(max_radius));
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* rgb = rgb_out + 3 * i;
        if (valid != nullptr && valid[i] == 0) {
            rgb[0] = rgb[1] = rgb[2] = 0;
        } else {
            detail::flow_colour(u[i], v[i], max_radius, rgb);
        }
    }
}

float robust_max_radius(const float* u,
                        const float* v,
                        const std::uint8_t* valid,
                        std::int32_t width,
                        std::int32_t height,
                        float quantile) {
    const std::size_t count = checked_count("maximum radius", width, height);
    if (u == nullptr || v == nullptr) {
        throw Error("maximum radius: the u and v buffers are required");
    }
    if (!(quantile > 0.0f && quantile <= 1.0f)) {
        throw Error("maximum radius: the quantile must lie in (0, 1], not " + std::to_string(quantile));
    }
    std::vector<float> radii;
    radii.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if ((valid == nullptr || valid[i] != 0) && known(u[i], v[i])) {
            radii.push_back(
                static_cast<float>(std::hypot(static_cast<double>(u[i]), static_cast<double>(v[i]))));
        }
    }
    if (radii.empty()) {
        return 1.0f;
    }
    // The rank below which `quantile` of the radii lie: ceil(q n) - 1, at least 0.
    const double rank = std::ceil(static_cast<double>(quantile) * static_cast<double>(radii.size())) - 1.0;
    const auto at = static_cast<std::size_t>(std::clamp(rank, 0.0, static_cast<double>(radii.size() - 1)));
    std::nth_element(radii.begin(), radii.begin() + static_cast<std::ptrdiff_t>(at), radii.end());
    const float radius = radii[at];
    return radius > 0.0f ? radius : 1.0f;
}

} // namespace dravix::media
