// The reference pipeline: the plain composition of the intake and product steps, each run only when
// its step bit is set in the closed computation flags, in pipeline order. The fast pipeline is checked
// against it bit for bit.
#include "engine_core.h"
#include "intake.h"
#include "products.h"

namespace dravix {

// The steps pass data to each other only through images_: each one reads what an earlier step
// wrote, in this run or a previous one, so the blocks cannot be reordered. A step whose bit is
// clear leaves its output images as they were. run_fast_pipeline also comes here for
// configurations its kernels do not cover.
void EngineCore::run_reference_pipeline(const FrameDescriptor& frame) {
    // This pipeline accumulates no sums: whatever the images held before is gone.
    statistics_.frame_sums().forget_all();
    const std::int32_t flags = computation_flags_;
    if (runs(flags, Step::intake)) {
        // The count advances before the time step that takes it, and only when intake runs.
        // run_fast_pipeline hands over before advancing it itself, so a frame sent here still
        // counts once.
        framecount_ = next_framecount(framecount_);
        smooth_frame(frame, images_.view<ImageId::gray16s>(), images_.view<ImageId::spacesmooth>());
        const DerivativeImages derivatives{images_.view<ImageId::horzderiv>(),
                                           images_.view<ImageId::vertderiv>(),
                                           images_.view<ImageId::timederiv>()};
        // With any other filter value neither branch runs: the frame is counted and smoothed, but
        // no time step is called.
        if (filter_ == TemporalFilter::recursive) {
            recursive_time_step(framecount_,
                                newweight_,
                                oldweight_,
                                images_.view<ImageId::spacesmooth>(),
                                images_.view<ImageId::prevtimesmooth>(),
                                images_.view<ImageId::timesmooth>(),
                                derivatives);
        } else if (filter_ == TemporalFilter::batch) {
            // The position in the array is the ring slot number, so the views must stay in this
            // order.
            const std::array<ImageView<std::int16_t>, 5> ring{images_.view<ImageId::framering0>(),
                                                              images_.view<ImageId::framering1>(),
                                                              images_.view<ImageId::framering2>(),
                                                              images_.view<ImageId::framering3>(),
                                                              images_.view<ImageId::framering4>()};
            batch_time_step(framecount_, images_.view<ImageId::spacesmooth>(), ring, derivatives);
        }
    }
    // The square saturates: a derivative of 181 gives 32761, while 182 would give 33124 and is
    // stored as 32767.
    if (runs(flags, Step::squaredtimederiv)) {
        compute_squaredtimederiv(images_.view<ImageId::timederiv>(),
                                 images_.view<ImageId::squaredtimederiv>());
    }
    // The braces fill CrossProductImages by position, and all five members share one type, so two
    // swapped views would still compile.
    if (runs(flags, Step::cross_products)) {
        compute_cross_products(images_.view<ImageId::horzderiv>(),
                               images_.view<ImageId::vertderiv>(),
                               images_.view<ImageId::timederiv>(),
                               {images_.view<ImageId::horzvertderiv>(),
                                images_.view<ImageId::horztimederiv>(),
                                images_.view<ImageId::verttimederiv>(),
                                images_.view<ImageId::squaredhorzderiv>(),
                                images_.view<ImageId::squaredvertderiv>()});
    }
    // The sum is taken from the stored squares and saturates again: 150 and 150 give 22500 + 22500
    // = 45000, stored as 32767.
    if (runs(flags, Step::squaredgradient)) {
        compute_squaredgradient(images_.view<ImageId::squaredhorzderiv>(),
                                images_.view<ImageId::squaredvertderiv>(),
                                images_.view<ImageId::squaredgradient>());
    }
    // With minvalidflowmag 0.25 the scale is 16: a squared time derivative of 9 becomes 144, which
    // passes against a squared gradient of 100 (margin 44) and fails against 150 (margin -6).
    if (runs(flags, Step::validation)) {
        // The thresholds are read at every frame, so a change acts from the next one.
        validate_flow(images_.view<ImageId::squaredtimederiv>(),
                      images_.view<ImageId::squaredgradient>(),
                      derive_validation_thresholds(
                          settings_.minvalidtimederiv, settings_.minvalidgrad, settings_.minvalidflowmag),
                      {images_.view<ImageId::scaledsquaredtimederiv>(),
                       images_.view<ImageId::flowmagmargin>(),
                       images_.view<ImageId::timederivmask>(),
                       images_.view<ImageId::gradmask>(),
                       images_.view<ImageId::validdatamask>()});
    }
    // Needs the mask from validation. A valid pixel with time derivative -6 and squared gradient
    // 64 gives 6 / 8 = 0.75.
    if (runs(flags, Step::flowmagnitude)) {
        compute_flowmagnitude(images_.view<ImageId::validdatamask>(),
                              images_.view<ImageId::timederiv>(),
                              images_.view<ImageId::squaredgradient>(),
                              images_.view<ImageId::flowmagnitude>());
    }
    // The numerators come from the cross products step. For time derivative -6 and spatial
    // derivatives 8 and 0, the products are -48 and 0, so horzflow is 48 / 64 = 0.75 and vertflow
    // is -0.0.
    if (runs(flags, Step::flow_components)) {
        compute_flow_components(images_.view<ImageId::validdatamask>(),
                                images_.view<ImageId::horztimederiv>(),
                                images_.view<ImageId::verttimederiv>(),
                                images_.view<ImageId::squaredgradient>(),
                                images_.view<ImageId::horzflow>(),
                                images_.view<ImageId::vertflow>());
    }
}

} // namespace dravix
