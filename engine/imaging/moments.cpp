// Reading moments from a state: spatial moments, central moments about the centroid, and the
// single-moment conveniences.
#include "moments.h"

namespace dravix::imaging {

namespace {

// An empty state has order -1, so no pair passes. With an order of at most 3, a pair that passes
// has a slot from 0 to 9, inside the array.
bool held(const MomentState& state, int m, int n) {
    return m >= 0 && n >= 0 && m + n <= state.order;
}

template <typename T>
double single_spatial(ImageView<const T> image, int m, int n) {
    MomentState state;
    // The signs are tested before the pass because a pair such as (-1, 2) adds up to a valid order
    // and would cost a full pass for nothing.
    if (m < 0 || n < 0 || !moments(image, state, m + n)) {
        return 0.0;
    }
    return spatial_moment(state, m, n);
}

template <typename T>
double single_central(ImageView<const T> image, int m, int n) {
    MomentState state;
    // A pass of order m + n holds the centroid too whenever mu(m, n) needs one.
    if (m < 0 || n < 0 || !moments(image, state, m + n)) {
        return 0.0;
    }
    return central_moment(state, m, n);
}

} // namespace

double spatial_moment(const MomentState& state, int m, int n) {
    if (!held(state, m, n)) {
        return 0.0;
    }
    return state.spatial[static_cast<std::size_t>(moment_slot(m, n))];
}

double central_moment(const MomentState& state, int m, int n) {
    if (!held(state, m, n)) {
        return 0.0;
    }
    auto M = [&state](int i, int j) { return state.spatial[static_cast<std::size_t>(moment_slot(i, j))]; };
    const double m00 = M(0, 0);
    if (m == 0 && n == 0) {
        return m00;
    }
    // Without a positive mass the centroid, and so every central moment, is undefined: report 0.
    if (!(m00 > 0.0)) {
        return 0.0;
    }
    const double cx = M(1, 0) / m00;
    const double cy = M(0, 1) / m00;
    switch (moment_slot(m, n)) {
    case moment_slot(1, 0):
    case moment_slot(0, 1):
        return 0.0;
    case moment_slot(2, 0):
        // Two pixels of value 1 at x = 0 and x = 2 give M00 = 2, M10 = 2, M20 = 4 and cx = 1, so
        // the result is 4 - 1 * 2 = 2.
        return M(2, 0) - cx * M(1, 0);
    case moment_slot(1, 1):
        return M(1, 1) - cx * M(0, 1);
    case moment_slot(0, 2):
        return M(0, 2) - cy * M(0, 1);
    case moment_slot(3, 0):
        // The full expansion ends in 3*cx*cx*M10 - cx*cx*cx*M00; since cx*M00 equals M10, the two
        // merge into 2*cx*cx*M10.
        return M(3, 0) - 3.0 * cx * M(2, 0) + 2.0 * cx * cx * M(1, 0);
    case moment_slot(2, 1):
        // Here cy*M10 equals cx*M01, which folds three terms of the expansion into the last one.
        return M(2, 1) - 2.0 * cx * M(1, 1) - cy * M(2, 0) + 2.0 * cx * cx * M(0, 1);
    case moment_slot(1, 2):
        return M(1, 2) - 2.0 * cy * M(1, 1) - cx * M(0, 2) + 2.0 * cy * cy * M(1, 0);
    case moment_slot(0, 3):
        return M(0, 3) - 3.0 * cy * M(0, 2) + 2.0 * cy * cy * M(0, 1);
    default:
        return 0.0;
    }
}

double spatial_moment(ImageView<const std::uint8_t> image, int m, int n) {
    return single_spatial(image, m, n);
}
double spatial_moment(ImageView<const std::int16_t> image, int m, int n) {
    return single_spatial(image, m, n);
}
double spatial_moment(ImageView<const float> image, int m, int n) {
    return single_spatial(image, m, n);
}
// Each call makes its own pass over the image, so several moments of one image are cheaper read
// from one shared state.
double central_moment(ImageView<const std::uint8_t> image, int m, int n) {
    return single_central(image, m, n);
}
double central_moment(ImageView<const std::int16_t> image, int m, int n) {
    return single_central(image, m, n);
}
double central_moment(ImageView<const float> image, int m, int n) {
    return single_central(image, m, n);
}

} // namespace dravix::imaging
