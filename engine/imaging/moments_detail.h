// Shared by the moment passes: what counts as an image, and the empty state.
#pragma once

#include "moment_rows.h"
#include "moments.h"

#include <cstdint>

// x86 builds compile AVX2 kernels beside the SSE2 ones (function by function, for processors that
// have it); a run-time check picks one.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define DRAVIX_MOMENTS_AVX2 1
#define DRAVIX_TARGET_AVX2 __attribute__((target("avx2")))
#endif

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

inline bool is_order(int order) {
    return order >= 0 && order <= max_moment_order;
}

inline void clear(MomentState& state) {
    state.order = -1;
    state.spatial.fill(0.0);
}

// The path names and their resolution live with the row routines; passes and tests name them here too.
using imaging::best_vector_path;
using imaging::usable_vector_path;
using imaging::VectorPath;

bool moments(ImageView<const std::uint8_t> image, MomentState& state, int order, VectorPath path);
bool moments(ImageView<const std::int16_t> image, MomentState& state, int order, VectorPath path);
bool moments(ImageView<const float> image, MomentState& state, int order, VectorPath path);

} // namespace dravix::imaging::detail
