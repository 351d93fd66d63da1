// Region statistics: the mean and variance of the flow over the valid pixels, the centroid and spread
// of the flow magnitude, and the energy statistics of the squared time derivative. Every sum is the
// moment family's (imaging/moments.h) over the whole frame: taken from the sums the latest fast frame
// accumulated as it wrote the image (fast/frame_sums.h), the same bits, when they are there, and by a
// pass over the image otherwise. A call asks the next frame for the sums it reads, so that a client
// calling after every frame gets them from every frame, and one that stops calling stops paying.
#include "engine_core.h"

#include "imaging/imaging.h"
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

bool EngineCore::flow_mean(ImageView<const float> horz,
                           ImageView<const float> vert,
                           double& mean_h,
                           double& mean_v) {
    mean_h = 0.0;
    mean_v = 0.0;
    if (!configured_ || !frame_sized(horz, columns_, lines_) || !frame_sized(vert, columns_, lines_)) {
        return false;
    }
    // The mask holds 255 at valid pixels: its sum over 255 counts them.
    imaging::MomentState state;
    moments_of(view<ImageId::validdatamask>(), ImageId::validdatamask, 0, state);
    const double n = imaging::spatial_moment(state, 0, 0) / 255.0;
    statistics_.valid_pixel_count = n;
    // The flow is 0 outside the mask, so the whole-frame sums are the sums over the valid pixels.
    // Both are asked of the next frame whatever n is: it may have valid pixels.
    imaging::MomentState state_h;
    imaging::MomentState state_v;
    moments_of(horz, ImageId::horzflow, 0, state_h);
    moments_of(vert, ImageId::vertflow, 0, state_v);
    if (positive(n)) {
        mean_h = imaging::spatial_moment(state_h, 0, 0) / n;
        mean_v = imaging::spatial_moment(state_v, 0, 0) / n;
    }
    statistics_.mean_horzflow = mean_h;
    statistics_.mean_vertflow = mean_v;
    return true;
}

bool EngineCore::flow_variance(ImageView<const float> horz,
                               ImageView<const float> vert,
                               double& var_h,
                               double& var_v) {
    var_h = 0.0;
    var_v = 0.0;
    if (!configured_ || !frame_sized(horz, columns_, lines_) || !frame_sized(vert, columns_, lines_)) {
        return false;
    }
    // The count and the means are those the last flow_mean stored, whatever frame they came from.
    const double n = statistics_.valid_pixel_count;
    if (positive(n)) {
        // Population variance: the mean of the squares less the square of the stored mean.
        var_h = statistics_.sum_of_squares(images_, horz, ImageId::squaredhorzflow) / n -
                statistics_.mean_horzflow * statistics_.mean_horzflow;
        var_v = statistics_.sum_of_squares(images_, vert, ImageId::squaredvertflow) / n -
                statistics_.mean_vertflow * statistics_.mean_vertflow;
    } else {
        // Nothing is read now, but the next frame may have valid pixels.
        statistics_.ask_only(images_, horz, ImageId::squaredhorzflow, 0);
        statistics_.ask_only(images_, vert, ImageId::squaredvertflow, 0);
    }
    return true;
}

bool EngineCore::spatial_mean(ImageView<const float> magnitude, double& cx, double& cy) {
    cx = 0.0;
    cy = 0.0;
    if (!configured_ || !frame_sized(magnitude, columns_, lines_)) {
        return false;
    }
    imaging::MomentState state;
    moments_of(magnitude, ImageId::flowmagnitude, 1, state);
    const double m = imaging::spatial_moment(state, 0, 0);
    statistics_.magnitude_mass = m;
    if (positive(m)) {
        cx = imaging::spatial_moment(state, 1, 0) / m;
        cy = imaging::spatial_moment(state, 0, 1) / m;
    }
    return true;
}

bool EngineCore::spatial_variance(ImageView<const float> magnitude, double& sx, double& sy) {
    sx = 0.0;
    sy = 0.0;
    if (!configured_ || !frame_sized(magnitude, columns_, lines_)) {
        return false;
    }
    // The stored mass divides; the central moments are taken about the current image's own centroid,
    // and are 0 when the current image has no positive mass to place one.
    const double m = statistics_.magnitude_mass;
    imaging::MomentState state;
    if (positive(m)) {
        moments_of(magnitude, ImageId::flowmagnitude, 2, state);
        sx = imaging::central_moment(state, 2, 0) / m;
        sy = imaging::central_moment(state, 0, 2) / m;
    } else {
        statistics_.ask_only(images_, magnitude, ImageId::flowmagnitude, 2);
    }
    return true;
}

bool EngineCore::energy_statistics(std::array<double, 6>& stats) {
    stats.fill(0.0);
    if (!configured_) {
        return false;
    }
    imaging::MomentState state;
    moments_of(view<ImageId::squaredtimederiv>(), ImageId::squaredtimederiv, 2, state);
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
