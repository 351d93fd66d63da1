#include "frame_clock.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace dravix::bench {

namespace {

using Clock = std::chrono::steady_clock;

int frames_per_block(FrameSize size) {
    // About 8 megapixels a block: tens of milliseconds, thousands of clock steps even under Wine.
    const double pixels = static_cast<double>(size.columns) * static_cast<double>(size.lines);
    return std::max(4, static_cast<int>(8e6 / pixels));
}

} // namespace

bool time_frames(
    FrameTarget& target, const SyntheticSequence& sequence, FrameSize size, int blocks, FrameTimes& times) {
    std::int64_t n = 0;
    for (int i = 0; i < sequence.period(); ++i) {
        if (!target.process(sequence.frame(n++))) {
            return false;
        }
    }
    const int frames = frames_per_block(size);
    std::vector<double> per_frame(static_cast<std::size_t>(std::max(blocks, 1)));
    for (double& us : per_frame) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            if (!target.process(sequence.frame(n++))) {
                return false;
            }
        }
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        us = spent.count() / frames;
    }
    std::sort(per_frame.begin(), per_frame.end());
    times.best_us = per_frame.front();
    times.median_us = per_frame[per_frame.size() / 2];
    return true;
}

double clock_step_ns() {
    double smallest = 1e300;
    for (int sample = 0; sample < 200; ++sample) {
        const auto start = Clock::now();
        auto next = Clock::now();
        while (next == start) {
            next = Clock::now();
        }
        const std::chrono::duration<double, std::nano> step = next - start;
        smallest = std::min(smallest, step.count());
    }
    return smallest;
}

} // namespace dravix::bench
