// The timing loop shared by every target: the same frames, the same counts, the same clock.
#pragma once

#include "bench_cases.h"
#include "frame_target.h"
#include "synthetic_sequence.h"

namespace dravix::bench {

struct FrameTimes {
    // Per frame: each frame of the sequence's period at its fastest, averaged over the period. A
    // disturbance on a shared machine spoils single frames, not the figure, and every target is judged
    // on the same frames.
    double best_us = 0.0;
    // Per frame, the median period: how disturbed the run was.
    double median_us = 0.0;
};

// The periods of the sequence a case runs, timed: about 120 megapixels, at least 4 periods.
int default_periods(FrameSize size, const SyntheticSequence& sequence);

// One untimed period (caches, pages and the engine's state settle), then `periods` timed periods,
// each frame timed by itself. Every target runs the same frames in the same order. false when the
// target refuses a frame.
bool time_frames(FrameTarget& target, const SyntheticSequence& sequence, int periods, FrameTimes& times);

// The smallest step between two reads of the clock the loop uses, in nanoseconds: under Wine the
// performance counter's 100 ns, far coarser than the host's, yet below a thousandth of a frame.
double clock_step_ns();

// What one read of that clock costs, in nanoseconds: each frame pays two.
double clock_read_ns();

} // namespace dravix::bench
