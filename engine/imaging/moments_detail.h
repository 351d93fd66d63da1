// Shared by the moment passes: what counts as an image, and the empty state.
#pragma once

#include "moment_rows.h"
#include "moments.h"

#include <cstdint>

namespace dravix::imaging::detail {

// A view the passes may read: non-negative size within max_image_pixels (which bounds every exact sum,
// see moments_integer.cpp), and pixels wherever there is at least one.
template <typename T>
bool is_image(ImageView<const T> image) {
    if (image.width < 0 || image.height < 0) {
        return false;
    }
    const std::int64_t pixels = std::int64_t{image.width} * std::int64_t{image.height};
    return pixels <= max_image_pixels && (pixels == 0 || image.data != nullptr);
}

inline void clear(MomentState& state) {
    state.order = -1;
    state.spatial.fill(0.0);
}

// Whole-image passes on a chosen instruction set (usable_simd_level resolves it), for tests.
bool moments(ImageView<const std::uint8_t> image, MomentState& state, int order, SimdLevel level);
bool moments(ImageView<const std::int16_t> image, MomentState& state, int order, SimdLevel level);
bool moments(ImageView<const float> image, MomentState& state, int order, SimdLevel level);

} // namespace dravix::imaging::detail
