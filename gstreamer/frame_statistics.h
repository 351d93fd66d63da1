// The statistics the element posts for each frame, in a bus message whose structure is named
// "dravix". The fields mirror dravix-flow's record columns, name for name and in the same order, each
// present where the computation mode serves its statistic (statistics_table) and its value is known;
// `timestamp` is the
// buffer's GstClockTime instead of the record's seconds. The field table is frame_statistics.cpp's:
// a column added to (or changed in) the records is one row there, and the tests compare the messages
// with dravix-flow's records of the same frames, so that a drift shows.
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/statistics.h>

#include <gst/gst.h>

#include <array>
#include <cstdint>
#include <optional>

namespace dravix::gst {

// The dense flow's part of a frame's statistics. Outside FrameStatistics, which holds it in an
// optional: clang judges a nested class with member initialisers not default-constructible until the
// enclosing class is complete.
struct DenseStatistics {
    std::array<double, 2> mean{};
    std::array<float, 6> affine{};
    bool singular = false;
};

// One frame's values; the statistics only where the mode serves them, and only once the temporal
// filter has warmed up.
struct FrameStatistics {
    std::int64_t index = 0;
    GstClockTime timestamp = GST_CLOCK_TIME_NONE;
    // The frame whose motion the statistics describe (its index): the frame itself with the recursive
    // filter, two frames earlier with the batch filter (the centre of its five-frame window). None
    // while the filter warms up: the statistics are then unknown and not measured.
    std::optional<std::int64_t> motion_index;
    double valid_pixels = 0.0;
    std::array<double, 2> flow_mean{};
    std::array<double, 2> flow_variance{};
    std::array<double, 2> spatial_mean{};
    std::array<double, 2> spatial_variance{};
    std::array<double, 6> energy{};
    std::array<float, 6> affine{};
    bool singular = false; // the affine fit's normal equations were singular
    // With flow=dense, from a sequence's second frame on: the dense flow from the frame before, its
    // mean over every pixel and its affine model (DenseFlow::fit_affine), as dravix-flow's dense
    // columns have them. None for the first frame, which has no pair.
    using Dense = DenseStatistics;
    std::optional<Dense> dense;
};

// The frames a sequence's temporal filter takes before its statistics describe motion (the
// recursive filter's first frame only seeds it; the batch filter's derivative is 0 until its five
// slots are full), and how many frames before the latest the motion belongs to. As dravix-flow's
// records have them.
struct FilterLag {
    std::int64_t warm_up;
    std::int64_t behind;
};
FilterLag filter_lag(TemporalFilter filter);

// Asks the engine for every statistic `mode` serves, on the frame it processed last; nothing with no
// statistics.motion_index (a warm-up frame).
void measure_frame(FlowEngine& engine, ComputationMode mode, FrameStatistics& statistics);

// The message's structure name.
inline constexpr char message_name[] = "dravix";

// Interns the field names once (at class initialisation), so that a frame's message looks none up.
void intern_field_names();

// A new structure named "dravix" holding the fields `mode` serves; an unknown value (every statistic
// and motion_index while the filter warms up, the flow's mean and variance with no valid pixel, the
// parameters of a singular fit, the dense fields without a dense flow) is left out, as the records
// leave its cell empty.
GstStructure* statistics_structure(ComputationMode mode, const FrameStatistics& statistics);

} // namespace dravix::gst
