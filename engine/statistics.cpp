// Region statistics: the mean and variance of the flow over the valid pixels, the centroid and spread
// of the flow magnitude, and the energy statistics of the squared time derivative. Every sum is the
// moment family's (imaging/moments.h) over the whole frame: taken from the sums the latest fast frame
// accumulated as it wrote the image (fast/frame_sums.h), the same bits, when they are there, and by a
// pass over the image otherwise. A call asks the next frame for the sums it reads, so that a client
// calling after every frame gets them from every frame, and one that stops calling stops paying.
#include "engine_core.h"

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

template <typename T>
bool own_image(ImageView<const T> view, const Image<T>& image) {
    return view.data != nullptr && view.data == image.data() && view.width == image.width() &&
           view.height == image.height();
}

// Asks the next frame for the sums of `summed`, when `view` is the engine's own image, for a call that
// reads nothing now: it used no sums.
template <typename T>
void ask(ImageView<const T> view,
         const Image<T>& image,
         fast::Summed summed,
         int order,
         fast::FrameSums& sums,
         bool& used) {
    used = false;
    if (own_image(view, image)) {
        sums.ask(summed, order);
    }
}

// Asks the next frame for the sums of `summed` when `view` is the engine's own image, and takes the
// latest frame's into `state` when they are there. Returns whether it took them.
template <typename T>
bool from_frame(ImageView<const T> view,
                const Image<T>& image,
                fast::Summed summed,
                int order,
                fast::FrameSums& sums,
                imaging::MomentState& state) {
    if (!own_image(view, image)) {
        return false;
    }
    sums.ask(summed, order);
    return sums.find(summed, order, state);
}

template <typename T>
void frame_or_pass(ImageView<const T> view,
                   const Image<T>& image,
                   fast::Summed summed,
                   int order,
                   fast::FrameSums& sums,
                   bool& used,
                   imaging::MomentState& state) {
    used = from_frame(view, image, summed, order, sums, state);
    if (!used) {
        imaging::moments(view, state, order);
    }
}

} // namespace

void EngineCore::moments_of(ImageView<const std::uint8_t> view,
                            const Image8u& image,
                            fast::Summed summed,
                            int order,
                            imaging::MomentState& state) {
    frame_or_pass(view, image, summed, order, frame_sums_, used(summed), state);
}

void EngineCore::moments_of(ImageView<const std::int16_t> view,
                            const Image16s& image,
                            fast::Summed summed,
                            int order,
                            imaging::MomentState& state) {
    frame_or_pass(view, image, summed, order, frame_sums_, used(summed), state);
}

void EngineCore::moments_of(ImageView<const float> view,
                            const Image32f& image,
                            fast::Summed summed,
                            int order,
                            imaging::MomentState& state) {
    frame_or_pass(view, image, summed, order, frame_sums_, used(summed), state);
}

double EngineCore::sum_of_squares(ImageView<const float> flow,
                                  const Image32f& image,
                                  Image32f& scratch,
                                  fast::Summed summed) {
    // On the frames' path the squares were summed as the frame made the flow, and the scratch image
    // is not written; the pass squares the image into it first.
    imaging::MomentState state;
    bool& taken = used(summed);
    taken = from_frame(flow, image, summed, 0, frame_sums_, state);
    if (!taken) {
        imaging::square(flow, scratch.view());
        imaging::moments(ImageView<const float>(scratch.view()), state, 0);
    }
    return imaging::spatial_moment(state, 0, 0);
}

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
    moments_of(validdatamask_.view(), validdatamask_, fast::Summed::validdatamask, 0, state);
    const double n = imaging::spatial_moment(state, 0, 0) / 255.0;
    valid_pixel_count_ = n;
    // The flow is 0 outside the mask, so the whole-frame sums are the sums over the valid pixels.
    // Both are asked of the next frame whatever n is: it may have valid pixels.
    imaging::MomentState state_h;
    imaging::MomentState state_v;
    moments_of(horz, horzflow_, fast::Summed::horzflow, 0, state_h);
    moments_of(vert, vertflow_, fast::Summed::vertflow, 0, state_v);
    if (positive(n)) {
        mean_h = imaging::spatial_moment(state_h, 0, 0) / n;
        mean_v = imaging::spatial_moment(state_v, 0, 0) / n;
    }
    mean_horzflow_ = mean_h;
    mean_vertflow_ = mean_v;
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
    const double n = valid_pixel_count_;
    if (positive(n)) {
        // Population variance: the mean of the squares less the square of the stored mean.
        var_h = sum_of_squares(horz, horzflow_, squaredhorzflow_, fast::Summed::squaredhorzflow) / n -
                mean_horzflow_ * mean_horzflow_;
        var_v = sum_of_squares(vert, vertflow_, squaredvertflow_, fast::Summed::squaredvertflow) / n -
                mean_vertflow_ * mean_vertflow_;
    } else {
        // Nothing is read now, but the next frame may have valid pixels.
        ask(horz,
            horzflow_,
            fast::Summed::squaredhorzflow,
            0,
            frame_sums_,
            used(fast::Summed::squaredhorzflow));
        ask(vert,
            vertflow_,
            fast::Summed::squaredvertflow,
            0,
            frame_sums_,
            used(fast::Summed::squaredvertflow));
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
    moments_of(magnitude, flowmagnitude_, fast::Summed::flowmagnitude, 1, state);
    const double m = imaging::spatial_moment(state, 0, 0);
    magnitude_mass_ = m;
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
    const double m = magnitude_mass_;
    imaging::MomentState state;
    if (positive(m)) {
        moments_of(magnitude, flowmagnitude_, fast::Summed::flowmagnitude, 2, state);
        sx = imaging::central_moment(state, 2, 0) / m;
        sy = imaging::central_moment(state, 0, 2) / m;
    } else {
        ask(magnitude,
            flowmagnitude_,
            fast::Summed::flowmagnitude,
            2,
            frame_sums_,
            used(fast::Summed::flowmagnitude));
    }
    return true;
}

bool EngineCore::energy_statistics(std::array<double, 6>& stats) {
    stats.fill(0.0);
    if (!configured_) {
        return false;
    }
    imaging::MomentState state;
    moments_of(squaredtimederiv_.view(), squaredtimederiv_, fast::Summed::squaredtimederiv, 2, state);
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
