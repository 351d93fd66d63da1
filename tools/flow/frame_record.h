// What the record files hold for one frame: its place in the input and the statistics the engine
// computes on it, each only when the computation mode serves it (statistics_table).
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/statistics.h>

#include <array>
#include <cstdint>
#include <optional>

namespace dravix::flow {

// With --flow dense: the dense flow from the frame taken before, its mean over every pixel and its
// affine model (DenseFlow::fit_affine, in the parameters of the engine's fit).
struct DenseMeasure {
    std::array<double, 2> mean{};
    std::array<float, 6> affine{};
    bool singular = false;
};

struct FrameRecord {
    std::int64_t index = 0;
    double timestamp = 0.0; // seconds; NaN when the input has none
    // The input frame whose motion the statistics describe: the frame itself with the recursive
    // filter, the centre of the five-frame window (two frames taken earlier) with the batch filter.
    // None while the filter warms up (the recursive filter's first frame, which only seeds it; the
    // batch filter's first four, before its window is full): the statistics are then unknown.
    std::optional<std::int64_t> motion_index;
    double valid_pixels = 0.0;
    std::array<double, 2> flow_mean{};
    std::array<double, 2> flow_variance{};
    std::array<double, 2> spatial_mean{};
    std::array<double, 2> spatial_variance{};
    std::array<double, 6> energy{};
    std::array<float, 6> affine{};
    bool singular = false; // the affine fit's normal equations were singular
    // With --flow dense, from the second frame taken on; none for the first, which has no pair.
    std::optional<DenseMeasure> dense;
};

// Asks the engine for every statistic `mode` serves, on the frame it processed last; with no
// `motion_index` (a warm-up frame) only the frame's place.
FrameRecord measure_frame(FlowEngine& engine,
                          ComputationMode mode,
                          std::int64_t index,
                          double timestamp,
                          std::optional<std::int64_t> motion_index);

// The frames the temporal filter takes before its statistics describe motion, and how many frames
// taken before the latest the motion belongs to.
struct FilterLag {
    std::int64_t warm_up;
    std::int64_t behind;
};
FilterLag filter_lag(TemporalFilter filter);

} // namespace dravix::flow
