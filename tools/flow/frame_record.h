// What the record files hold for one frame: its place in the input and the statistics the engine
// computes on it, each only when the computation mode serves it (statistics_table).
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/statistics.h>

#include <array>
#include <cstdint>

namespace dravix::flow {

struct FrameRecord {
    std::int64_t index = 0;
    double timestamp = 0.0; // seconds; NaN when the input has none
    double valid_pixels = 0.0;
    std::array<double, 2> flow_mean{};
    std::array<double, 2> flow_variance{};
    std::array<double, 2> spatial_mean{};
    std::array<double, 2> spatial_variance{};
    std::array<double, 6> energy{};
    std::array<float, 6> affine{};
    bool singular = false; // the affine fit's normal equations were singular
};

// Asks the engine for every statistic `mode` serves, on the frame it processed last.
FrameRecord measure_frame(FlowEngine& engine, ComputationMode mode, std::int64_t index, double timestamp);

} // namespace dravix::flow
