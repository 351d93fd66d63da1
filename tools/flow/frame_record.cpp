#include "frame_record.h"

namespace dravix::flow {

FilterLag filter_lag(TemporalFilter filter) {
    // The batch filter's time derivative is 0 until its five slots are full; the recursive filter's
    // first frame seeds it, its derivative only the rounding of the weights.
    return filter == TemporalFilter::batch ? FilterLag{4, 2} : FilterLag{1, 0};
}

FrameRecord measure_frame(FlowEngine& engine,
                          ComputationMode mode,
                          std::int64_t index,
                          double timestamp,
                          std::optional<std::int64_t> motion_index) {
    FrameRecord r;
    r.index = index;
    r.timestamp = timestamp;
    r.motion_index = motion_index;
    if (!motion_index) {
        return r;
    }
    if (serves(mode, Statistic::flow_mean)) {
        engine.flow_mean(engine.horzflow(), engine.vertflow(), r.flow_mean[0], r.flow_mean[1]);
        r.valid_pixels = engine.valid_pixel_count();
    }
    // The variance takes the count and means of the flow_mean just above.
    if (serves(mode, Statistic::flow_variance)) {
        engine.flow_variance(engine.horzflow(), engine.vertflow(), r.flow_variance[0], r.flow_variance[1]);
    }
    if (serves(mode, Statistic::spatial_mean)) {
        engine.spatial_mean(engine.flowmagnitude(), r.spatial_mean[0], r.spatial_mean[1]);
    }
    if (serves(mode, Statistic::spatial_variance)) {
        engine.spatial_variance(engine.flowmagnitude(), r.spatial_variance[0], r.spatial_variance[1]);
    }
    if (serves(mode, Statistic::energy_statistics)) {
        engine.energy_statistics(r.energy);
    }
    if (serves(mode, Statistic::affine_model)) {
        r.singular = !engine.fit_affine_model(r.affine);
    }
    return r;
}

} // namespace dravix::flow
