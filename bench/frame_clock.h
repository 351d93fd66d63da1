// The timing loop shared by every target: the same frames, the same block sizes, the same clock.
#pragma once

#include "bench_cases.h"
#include "frame_target.h"
#include "synthetic_sequence.h"

namespace dravix::bench {

struct FrameTimes {
    double best_us = 0.0;   // per frame, in the fastest block: the one least disturbed on a shared machine
    double median_us = 0.0; // per frame, over the blocks: how disturbed the run was
};

// One untimed period of the sequence (caches, pages and the engine's state settle), then `blocks`
// timed blocks of the same number of frames. The frame count depends on the size only, so every target
// ends on the same frame. false when the target refuses a frame.
bool time_frames(
    FrameTarget& target, const SyntheticSequence& sequence, FrameSize size, int blocks, FrameTimes& times);

// The smallest step of the clock the loop reads, in nanoseconds: under Wine it is the performance
// counter's, which is far coarser than the host's.
double clock_step_ns();

} // namespace dravix::bench
