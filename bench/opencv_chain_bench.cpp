// The OpenCV baseline, over the same cases and frames as the engine.
#include "bench_cases.h"
#include "opencv_chain.h"
#include "synthetic_sequence.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <string>

namespace dravix::bench {
namespace {

// Warms the chain, then times one process call per iteration. The single-thread setting applies to
// the whole OpenCV library, so it comes before any image work.
void run_opencv(benchmark::State& state, FrameSize size, TemporalCase temporal, ModeCase mode) {
    cv::setNumThreads(1);
    const SyntheticSequence sequence(size.columns, size.lines);
    OpenCvChain chain(size.columns, size.lines, temporal.filter, mode.mode);
    // Eight frames by default, more than the five slots of the chain's frame ring, so timing does
    // not start on an empty history.
    for (int i = 0; i < sequence.frame_count(); ++i) {
        chain.process(sequence.frame(i));
    }
    std::int64_t n = 0;
    for (auto _ : state) {
        chain.process(sequence.frame(n++));
        benchmark::ClobberMemory();
    }
    // Converted to double before multiplying, so the product is not formed in 32 bits. The rate
    // counters multiply it by the iteration count and divide by elapsed time.
    const double pixels = static_cast<double>(size.columns) * size.lines;
    state.counters["bytes/s"] =
        benchmark::Counter(pixels * mode.bytes_per_pixel, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

const bool registered = [] {
    for (const ModeCase& mode : mode_cases) {
        for (const TemporalCase& temporal : temporal_cases) {
            for (const FrameSize& size : frame_sizes) {
                const std::string name = std::string("opencv/") + mode.name + "/" + temporal.name + "/" +
                                         std::to_string(size.columns) + "x" + std::to_string(size.lines);
                // Captured by copy, because the lambda runs long after these loops have ended.
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    run_opencv(state, size, temporal, mode);
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return true;
}();

} // namespace
} // namespace dravix::bench
