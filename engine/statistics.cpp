// Region statistics: the mean and variance of the flow over the valid pixels, the centroid and spread
// of the flow magnitude, and the energy statistics of the squared time derivative. Every sum is one
// pass of the moment family (imaging/moments.h) over the whole frame.
#include "flow_engine.h"

#include "imaging/moments.h"

namespace dravix {

namespace {

// Only a strictly positive count or mass divides: zero, negative values and NaN take the zero branch.
bool positive(double value) {
    return value > 0.0;
}

template <typename T>
bool frame_sized(ImageView<const T> view, std::int32_t columns, std::int32_t lines) {
    return view.data != nullptr && view.width == columns && view.height == lines;
}

} // namespace

bool FlowEngine::flow_mean(ImageView<const float> horz,
                           ImageView<const float> vert,
                           double& mean_h,
                           double& mean_v) {
    mean_h = 0.0;
    mean_v = 0.0;
    if (!configured_ || !frame_sized(horz, columns_, lines_) || !frame_sized(vert, columns_, lines_)) {
        return false;
    }
    // The mask holds 255 at valid pixels: its sum over 255 counts them.
    const ImageView<const std::uint8_t> mask = validdatamask_.view();
    const double n = imaging::spatial_moment(mask, 0, 0) / 255.0;
    valid_pixel_count_ = n;
    // The flow is 0 outside the mask, so the whole-frame sums are the sums over the valid pixels.
    if (positive(n)) {
        mean_h = imaging::spatial_moment(horz, 0, 0) / n;
        mean_v = imaging::spatial_moment(vert, 0, 0) / n;
    }
    mean_horzflow_ = mean_h;
    mean_vertflow_ = mean_v;
    return true;
}

bool FlowEngine::flow_variance(ImageView<const float> horz,
                               ImageView<const float> vert,
                               double& var_h,
                               double& var_v) {
    var_h = 0.0;
    var_v = 0.0;
    if (!configured_ || !frame_sized(horz, columns_, lines_) || !frame_sized(vert, columns_, lines_)) {
        return false;
    }
    // The count and the means are those the last flow_mean stored, whatever frame they came from.
    const double n = valid_pixel_count_;
    if (positive(n)) {
        imaging::square(horz, squaredhorzflow_.view());
        imaging::square(vert, squaredvertflow_.view());
        // Population variance: the mean of the squares less the square of the stored mean.
        const ImageView<const float> squared_h = squaredhorzflow_.view();
        const ImageView<const float> squared_v = squaredvertflow_.view();
        var_h = imaging::spatial_moment(squared_h, 0, 0) / n - mean_horzflow_ * mean_horzflow_;
        var_v = imaging::spatial_moment(squared_v, 0, 0) / n - mean_vertflow_ * mean_vertflow_;
    }
    return true;
}

bool FlowEngine::spatial_mean(ImageView<const float> magnitude, double& cx, double& cy) {
    cx = 0.0;
    cy = 0.0;
    if (!configured_ || !frame_sized(magnitude, columns_, lines_)) {
        return false;
    }
    imaging::MomentState state;
    imaging::moments(magnitude, state, 1);
    const double m = imaging::spatial_moment(state, 0, 0);
    magnitude_mass_ = m;
    if (positive(m)) {
        cx = imaging::spatial_moment(state, 1, 0) / m;
        cy = imaging::spatial_moment(state, 0, 1) / m;
    }
    return true;
}

bool FlowEngine::spatial_variance(ImageView<const float> magnitude, double& sx, double& sy) {
    sx = 0.0;
    sy = 0.0;
    if (!configured_ || !frame_sized(magnitude, columns_, lines_)) {
        return false;
    }
    // The stored mass divides; the central moments are taken about the current image's own centroid,
    // and are 0 when the current image has no positive mass to place one.
    const double m = magnitude_mass_;
    if (positive(m)) {
        imaging::MomentState state;
        imaging::moments(magnitude, state, 2);
        sx = imaging::central_moment(state, 2, 0) / m;
        sy = imaging::central_moment(state, 0, 2) / m;
    }
    return true;
}

bool FlowEngine::energy_statistics(std::array<double, 6>& stats) {
    stats.fill(0.0);
    if (!configured_) {
        return false;
    }
    imaging::MomentState state;
    imaging::moments(ImageView<const std::int16_t>(squaredtimederiv_.view()), state, 2);
    const double energy = imaging::spatial_moment(state, 0, 0);
    stats[0] = energy;
    // The central moments are raw sums, not divided by the energy.
    if (positive(energy)) {
        stats[1] = imaging::spatial_moment(state, 1, 0) / energy;
        stats[2] = imaging::spatial_moment(state, 0, 1) / energy;
        stats[3] = imaging::central_moment(state, 2, 0);
        stats[4] = imaging::central_moment(state, 0, 2);
        stats[5] = imaging::central_moment(state, 1, 1);
    }
    return true;
}

} // namespace dravix
