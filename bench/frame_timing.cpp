// A plain timing loop over process_frame, with no benchmark library, so that the same program builds
// natively and for Windows: scripts/bench-wine runs the three builds on the same synthetic frames and
// compares them. Prints one line per case: name, microseconds per frame (the fastest of several
// blocks of frames), the instruction set and store kind the fast pipeline chose.
//
// Usage: dravix_frame_timing [--simd scalar|sse2|avx2] [--stores cached|streaming] [--filter text]
#include "bench_cases.h"
#include "synthetic_sequence.h"

#include "flow_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace dravix::bench {
namespace {

const char* level_name(fast::SimdLevel level) {
    switch (level) {
    case fast::SimdLevel::avx2:
        return "avx2";
    case fast::SimdLevel::sse2:
        return "sse2";
    case fast::SimdLevel::scalar:
        break;
    }
    return "scalar";
}

// The fastest block: on a shared machine that is the one least disturbed by others.
double microseconds_per_frame(FlowEngine& engine, const SyntheticSequence& sequence, FrameSize size) {
    std::int64_t n = 0;
    for (int i = 0; i < sequence.period(); ++i) {
        engine.process_frame(describe_frame(size.columns, size.lines, sequence.frame(n++)));
    }
    const double pixels = static_cast<double>(size.columns) * size.lines;
    const int frames_per_block = std::max(4, static_cast<int>(8e6 / pixels));
    double best = 1e300;
    for (int block = 0; block < 15; ++block) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames_per_block; ++i) {
            engine.process_frame(describe_frame(size.columns, size.lines, sequence.frame(n++)));
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / frames_per_block);
    }
    return best;
}

int run(int argc, char** argv) {
    FastOptions options;
    std::string filter;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--simd") {
            options.simd = value == "scalar" ? SimdPath::scalar
                           : value == "sse2" ? SimdPath::sse2
                                             : SimdPath::avx2;
        } else if (key == "--stores") {
            options.stores = value == "cached" ? StoreKind::cached : StoreKind::streaming;
        } else if (key == "--filter") {
            filter = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    for (const ModeCase& mode : mode_cases) {
        for (const TemporalCase& temporal : temporal_cases) {
            for (const FrameSize& size : frame_sizes) {
                const std::string name = std::string(mode.name) + "/" + temporal.name + "/" +
                                         std::to_string(size.columns) + "x" + std::to_string(size.lines);
                if (name.find(filter) == std::string::npos) {
                    continue;
                }
                const SyntheticSequence sequence(size.columns, size.lines);
                FlowEngine engine;
                engine.set_fast_options(options);
                if (!engine.configure(size.columns,
                                      size.lines,
                                      BORDER_REPLICATE,
                                      BORDER_SIDE_ALL,
                                      0,
                                      temporal.code,
                                      mode.flag)) {
                    std::printf("%s configure-failed\n", name.c_str());
                    continue;
                }
                const double us = microseconds_per_frame(engine, sequence, size);
                std::printf("%s %.1f %s %s\n",
                            name.c_str(),
                            us,
                            level_name(engine.fast_simd_level()),
                            engine.fast_streaming() ? "streaming" : "cached");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

} // namespace
} // namespace dravix::bench

int main(int argc, char** argv) {
    return dravix::bench::run(argc, argv);
}
