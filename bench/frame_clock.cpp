/*
 * Times a target frame by frame on a steady clock and condenses the times into two per-frame
 * figures. time_frames walks the sequence with one running index, keeping the fastest time of each
 * position in the period and the total of each period. The two clock functions measure the clock
 * itself, so that its step and cost can be set against those figures.
 */
#include "frame_clock.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace dravix::bench {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int default_periods(FrameSize size, const SyntheticSequence& sequence) {
    const double pixels = static_cast<double>(size.columns) * static_cast<double>(size.lines);
    // With a period of 8, 640x480 gives 120e6 / 2457600, cut to 48 periods; 3840x2160 gives 1,
    // raised to 4.
    return std::max(4, static_cast<int>(120e6 / (pixels * sequence.period())));
}

bool time_frames(FrameTarget& target, const SyntheticSequence& sequence, int periods, FrameTimes& times) {
    const int period = sequence.period();
    std::int64_t n = 0;
    for (int i = 0; i < period; ++i) {
        if (!target.process(sequence.frame(n++))) {
            return false;
        }
    }
    // Allocated before the first timed frame.
    std::vector<double> fastest(static_cast<std::size_t>(period), 1e300);
    // At least one period, so that the median below has an element to pick.
    std::vector<double> period_us(static_cast<std::size_t>(std::max(periods, 1)), 0.0);
    for (double& total : period_us) {
        for (double& best : fastest) {
            const auto start = Clock::now();
            if (!target.process(sequence.frame(n++))) {
                return false;
            }
            const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
            best = std::min(best, spent.count());
            total += spent.count();
        }
    }
    double sum = 0.0;
    for (const double best : fastest) {
        sum += best;
    }
    times.best_us = sum / period;
    std::sort(period_us.begin(), period_us.end());
    // For an even count this is the upper middle one: the third smallest of 4.
    times.median_us = period_us[period_us.size() / 2] / period;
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
        // Taking the smallest drops the samples stretched by a preemption.
        smallest = std::min(smallest, step.count());
    }
    return smallest;
}

double clock_read_ns() {
    constexpr int reads = 100000;
    const auto start = Clock::now();
    auto last = start;
    for (int i = 0; i < reads; ++i) {
        last = Clock::now();
    }
    const std::chrono::duration<double, std::nano> spent = last - start;
    return spent.count() / reads;
}

} // namespace dravix::bench
