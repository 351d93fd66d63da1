// The reference pipeline: the plain composition of the intake and product steps, each run only when
// its bit is set in the closed computation flags, in this fixed order. The fast pipeline is checked
// against it bit for bit.
#include "engine_core.h"
#include "intake.h"
#include "products.h"

namespace dravix {

namespace {

// The bit of each step; the mode enumerators double as step bits. Keep in pipeline order.
constexpr std::int32_t step_intake = MODE_SPACETIMEDERIVATIVES;
constexpr std::int32_t step_squaredtimederiv = MODE_CHANGEDETECTION;
constexpr std::int32_t step_cross_products = MODE_CROSSPRODUCTS;
constexpr std::int32_t step_squaredgradient = MODE_SQUAREDGRADIENT;
constexpr std::int32_t step_validation = MODE_FLOWVALIDATION;
constexpr std::int32_t step_flowmagnitude = MODE_FLOWMAGNITUDE;
constexpr std::int32_t step_flow_components = MODE_DRAVIX;

bool has(std::int32_t flags, std::int32_t step) {
    return (flags & step) != 0;
}

} // namespace

void EngineCore::run_reference_pipeline(const FrameDescriptor& frame) {
    // This pipeline accumulates no sums: whatever the images held before is gone.
    frame_sums_.forget_all();
    const std::int32_t flags = computation_flags_;
    if (has(flags, step_intake)) {
        framecount_ = next_framecount(framecount_);
        smooth_frame(frame, gray16s_.view(), spacesmooth_.view());
        const DerivativeImages derivatives{horzderiv_.view(), vertderiv_.view(), timederiv_.view()};
        if (timederivative_code_ == TIMEDERIV_RECURSIVE) {
            recursive_time_step(framecount_,
                                newweight_,
                                oldweight_,
                                spacesmooth_.view(),
                                prevtimesmooth_.view(),
                                timesmooth_.view(),
                                derivatives);
        } else if (timederivative_code_ == TIMEDERIV_BATCH) {
            const std::array<ImageView<std::int16_t>, 5> ring{framering_[0].view(),
                                                              framering_[1].view(),
                                                              framering_[2].view(),
                                                              framering_[3].view(),
                                                              framering_[4].view()};
            batch_time_step(framecount_, spacesmooth_.view(), ring, derivatives);
        }
    }
    if (has(flags, step_squaredtimederiv)) {
        compute_squaredtimederiv(timederiv_.view(), squaredtimederiv_.view());
    }
    if (has(flags, step_cross_products)) {
        compute_cross_products(horzderiv_.view(),
                               vertderiv_.view(),
                               timederiv_.view(),
                               {horzvertderiv_.view(),
                                horztimederiv_.view(),
                                verttimederiv_.view(),
                                squaredhorzderiv_.view(),
                                squaredvertderiv_.view()});
    }
    if (has(flags, step_squaredgradient)) {
        compute_squaredgradient(squaredhorzderiv_.view(), squaredvertderiv_.view(), squaredgradient_.view());
    }
    if (has(flags, step_validation)) {
        // The thresholds are read at every frame, so a change acts from the next one.
        validate_flow(squaredtimederiv_.view(),
                      squaredgradient_.view(),
                      derive_validation_thresholds(minvalidtimederiv, minvalidgrad, minvalidflowmag),
                      {scaledsquaredtimederiv_.view(),
                       flowmagmargin_.view(),
                       timederivmask_.view(),
                       gradmask_.view(),
                       validdatamask_.view()});
    }
    if (has(flags, step_flowmagnitude)) {
        compute_flowmagnitude(
            validdatamask_.view(), timederiv_.view(), squaredgradient_.view(), flowmagnitude_.view());
    }
    if (has(flags, step_flow_components)) {
        compute_flow_components(validdatamask_.view(),
                                horztimederiv_.view(),
                                verttimederiv_.view(),
                                squaredgradient_.view(),
                                horzflow_.view(),
                                vertflow_.view());
    }
}

} // namespace dravix
