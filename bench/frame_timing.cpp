// A plain timing loop with no benchmark library, so that the same program builds natively and for
// Windows: scripts/bench-wine runs the builds on the same synthetic frames and compares them.
//
// Two targets take the frames: the engine itself (process_frame), and on Windows the component's raw
// path (CoDravix through COM, set up through IDravix, then _IDravix::_process_data per frame through the
// vtable). Each case prints one line:
//
//   case target best-us median-us simd stores valid-share digest
//
// best is microseconds per frame, each frame of the sequence's period at its fastest; median is the
// median period's time per frame; simd and stores are what the fast
// pipeline chose; the digest hashes the sixteen served images after the last frame, so equal digests
// show equal work. Lines starting with '#' describe the run (clock, loaded module).
//
// Usage: dravix_frame_timing [--target engine|com] [--simd scalar|sse2|avx2] [--stores cached|streaming]
//                            [--filter text] [--periods n] [--frames folder] [--list]
// --frames keeps the drawn frames in a folder between runs; --list prints the names of the cases the
// filter selects, one a line, and runs nothing.
#include "bench_cases.h"
#include "engine_target.h"
#include "frame_cache.h"
#include "frame_clock.h"
#include "frame_target.h"
#include "synthetic_sequence.h"

#if defined(DRAVIX_BENCH_COM)
#include "com_raw_target.h"
#endif

#include "engine_peer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace dravix::bench {
namespace {

const char* level_name(SimdLevel level) {
    switch (level) {
    case SimdLevel::avx2:
        return "avx2";
    case SimdLevel::sse2:
        return "sse2";
    case SimdLevel::scalar:
        break;
    }
    return "scalar";
}

enum class TargetKind { engine, com };

struct Options {
    TargetKind target = TargetKind::engine;
    FastOptions fast;
    std::string filter;
    int periods = 0;           // 0: by frame size
    std::string frames_folder; // empty: draw the frames every time
    bool list = false;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    int i = 1;
    while (i < argc) {
        const std::string key = argv[i++];
        if (key == "--list") {
            options.list = true;
            continue;
        }
        if (i >= argc) {
            std::fprintf(stderr, "%s needs a value\n", key.c_str());
            return std::nullopt;
        }
        const std::string value = argv[i++];
        bool known_value = true;
        if (key == "--target") {
            known_value = value == "engine" || value == "com";
            options.target = value == "com" ? TargetKind::com : TargetKind::engine;
        } else if (key == "--simd") {
            known_value = value == "scalar" || value == "sse2" || value == "avx2";
            options.fast.simd = value == "scalar" ? SimdLevel::scalar
                                : value == "sse2" ? SimdLevel::sse2
                                                  : SimdLevel::avx2;
        } else if (key == "--stores") {
            known_value = value == "cached" || value == "streaming";
            options.fast.stores = value == "cached" ? StoreKind::cached : StoreKind::streaming;
        } else if (key == "--filter") {
            options.filter = value;
        } else if (key == "--frames") {
            options.frames_folder = value;
        } else if (key == "--periods") {
            options.periods = std::atoi(value.c_str());
            known_value = options.periods > 0 && options.periods <= 100000;
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return std::nullopt;
        }
        if (!known_value) {
            std::fprintf(stderr, "%s: unknown value %s\n", key.c_str(), value.c_str());
            return std::nullopt;
        }
    }
#if !defined(DRAVIX_BENCH_COM)
    if (options.target == TargetKind::com) {
        std::fprintf(stderr, "--target com: this build has no component\n");
        return std::nullopt;
    }
#endif
    // The component makes its own choices, as it does for any client.
    const bool forced = options.fast.simd.has_value() || options.fast.stores != StoreKind::automatic;
    if (options.target == TargetKind::com && forced) {
        std::fprintf(stderr, "--simd and --stores apply to the engine target only\n");
        return std::nullopt;
    }
    return options;
}

const char* target_name(TargetKind kind) {
    return kind == TargetKind::com ? "com" : "engine";
}

// What the fast pipeline runs with.
struct PipelineChoice {
    SimdLevel level = SimdLevel::scalar;
    bool streaming = false;
};

PipelineChoice choice_of(const FlowEngine& engine) {
    return {core_of(engine).fast_simd_level(), core_of(engine).fast_streaming()};
}

// One case's target, ready for its first frame; null (with a line on stdout) when it cannot be set up.
std::unique_ptr<FrameTarget> make_target(const Options& options,
                                         const std::string& name,
                                         FrameSize size,
                                         const ModeCase& mode,
                                         const TemporalCase& temporal,
                                         const EngineTarget*& engine_target) {
    const TuningValues tuning = default_tuning();
    if (options.target == TargetKind::engine) {
        auto engine = std::make_unique<EngineTarget>();
        if (!engine->configure(size, mode, temporal, tuning, options.fast)) {
            std::printf("%s engine configure-failed\n", name.c_str());
            return nullptr;
        }
        engine_target = engine.get();
        return engine;
    }
#if defined(DRAVIX_BENCH_COM)
    auto component = std::make_unique<ComRawTarget>();
    std::string failure;
    if (!component->create(size, mode, temporal, tuning, failure)) {
        std::printf("%s com %s\n", name.c_str(), failure.c_str());
        return nullptr;
    }
    return component;
#else
    return nullptr;
#endif
}

// The pipeline's choice for a case: the timed engine's own, or for the component the choice of an
// engine configured here for the same case with the component's (automatic) options. That engine is
// the same library built with the same flags, on the same processor, so it chooses alike; it exists
// only after the timing, so that the two targets allocate and time alike.
PipelineChoice pipeline_choice(const EngineTarget* engine_target,
                               FrameSize size,
                               const ModeCase& mode,
                               const TemporalCase& temporal) {
    if (engine_target != nullptr) {
        return choice_of(engine_target->engine());
    }
    EngineTarget probe;
    probe.configure(size, mode, temporal, default_tuning(), FastOptions{});
    return choice_of(probe.engine());
}

int run(const Options& options) {
    if (!options.list) {
        std::printf("# clock step %.0f ns, read %.0f ns\n", clock_step_ns(), clock_read_ns());
    }
    const char* target = target_name(options.target);
#if defined(DRAVIX_BENCH_COM)
    std::optional<ComApartment> apartment;
    if (options.target == TargetKind::com) {
        apartment.emplace();
        if (!apartment->ok()) {
            std::printf("# CoInitializeEx failed\n");
            return 1;
        }
    }
    bool module_named = false;
#endif
    int failures = 0;
    for (const ModeCase& mode : mode_cases) {
        for (const TemporalCase& temporal : temporal_cases) {
            for (const FrameSize& size : frame_sizes) {
                const std::string name = std::string(mode.name) + "/" + temporal.name + "/" +
                                         std::to_string(size.columns) + "x" + std::to_string(size.lines);
                if (name.find(options.filter) == std::string::npos) {
                    continue;
                }
                if (options.list) {
                    std::printf("%s\n", name.c_str());
                    continue;
                }
                const SyntheticSequence sequence = options.frames_folder.empty()
                                                       ? SyntheticSequence(size.columns, size.lines)
                                                       : cached_sequence(options.frames_folder, size);
                const EngineTarget* engine_target = nullptr;
                std::unique_ptr<FrameTarget> frames =
                    make_target(options, name, size, mode, temporal, engine_target);
                if (frames == nullptr) {
                    ++failures;
                    continue;
                }
#if defined(DRAVIX_BENCH_COM)
                // Which file COM loaded, so that a stale registration cannot pass unnoticed.
                if (options.target == TargetKind::com && !module_named) {
                    std::printf("# module %s\n", loaded_component_path().c_str());
                    module_named = true;
                }
#endif
                FrameTimes times;
                const int periods = options.periods > 0 ? options.periods : default_periods(size, sequence);
                if (!time_frames(*frames, sequence, periods, times)) {
                    std::printf("%s %s frame-refused\n", name.c_str(), target);
                    ++failures;
                    continue;
                }
                std::uint64_t digest = 0;
                double valid_share = 0.0;
                {
                    const ServedImages images = frames->served_images();
                    digest = digest_of(images);
                    valid_share = valid_share_of(images);
                }
                // The component's images go before the probe allocates its own.
                if (engine_target == nullptr) {
                    frames.reset();
                }
                const PipelineChoice choice = pipeline_choice(engine_target, size, mode, temporal);
                std::printf("%s %s %.1f %.1f %s %s %.3f %016" PRIx64 "\n",
                            name.c_str(),
                            target,
                            times.best_us,
                            times.median_us,
                            level_name(choice.level),
                            choice.streaming ? "streaming" : "cached",
                            valid_share,
                            digest);
                std::fflush(stdout);
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace
} // namespace dravix::bench

int main(int argc, char** argv) {
    const std::optional<dravix::bench::Options> options = dravix::bench::parse(argc, argv);
    if (!options) {
        return 2;
    }
    return dravix::bench::run(*options);
}
