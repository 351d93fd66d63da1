// The engine: process_frame over the mode, temporal and size cases; each statistic and the affine fit
// on the images a frame of mode "all" leaves, from the sums the frame accumulated and by passes over
// the images; and frames of mode "all" each followed by all six, either way.
#include "bench_cases.h"
#include "synthetic_sequence.h"

#include "engine_peer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>

namespace dravix::bench {
namespace {

// The fast pipeline's choices, from the environment, so that one binary can compare them:
// DRAVIX_BENCH_SIMD=scalar|sse2|avx2 and DRAVIX_BENCH_STORES=cached|streaming. Unset: automatic.
FastOptions fast_options_from_environment() {
    FastOptions options;
    const char* simd = std::getenv("DRAVIX_BENCH_SIMD");
    const char* stores = std::getenv("DRAVIX_BENCH_STORES");
    const std::string s = simd != nullptr ? simd : "";
    const std::string t = stores != nullptr ? stores : "";
    if (s == "scalar" || s == "sse2" || s == "avx2") {
        options.simd = s == "scalar" ? SimdLevel::scalar : s == "sse2" ? SimdLevel::sse2 : SimdLevel::avx2;
    }
    options.stores = t == "cached"      ? StoreKind::cached
                     : t == "streaming" ? StoreKind::streaming
                                        : StoreKind::automatic;
    return options;
}

double valid_fraction(const FlowEngine& engine) {
    const ImageView<const std::uint8_t> mask = engine.validdatamask();
    std::size_t valid = 0;
    for (std::size_t i = 0; i < mask.pixel_count(); ++i) {
        valid += mask.data[i] != 0 ? 1 : 0;
    }
    return static_cast<double>(valid) / static_cast<double>(mask.pixel_count());
}

void run_all_six(FlowEngine& engine);

// What follows each frame: nothing, or the six operations, as passes over the images (the frames
// accumulate no sums) or from the sums each frame accumulates for them.
enum class Statistics { none, by_passes, from_sums };

void run_frames(benchmark::State& state,
                FrameSize size,
                TemporalCase temporal,
                ModeCase mode,
                Pipeline pipeline,
                Statistics statistics = Statistics::none) {
    const SyntheticSequence sequence(size.columns, size.lines);
    FlowEngine engine;
    core_of(engine).set_pipeline(pipeline);
    FastOptions options = fast_options_from_environment();
    options.frame_sums = statistics != Statistics::by_passes;
    core_of(engine).set_fast_options(options);
    if (!engine.configure(size.columns, size.lines, mode.mode, temporal.filter)) {
        state.SkipWithError("configure failed");
        return;
    }
    std::int64_t n = 0;
    for (int i = 0; i < sequence.period(); ++i) {
        engine.process_frame(describe_frame(size.columns, size.lines, size.columns, sequence.frame(n++)));
    }
    for (auto _ : state) {
        engine.process_frame(describe_frame(size.columns, size.lines, size.columns, sequence.frame(n++)));
        if (statistics != Statistics::none) {
            run_all_six(engine);
        }
        benchmark::ClobberMemory();
    }
    // The valid share over one period, after the timed frames.
    double valid = 0.0;
    const bool validates = runs(steps_of(mode.mode), Step::validation);
    for (int i = 0; validates && i < sequence.period(); ++i) {
        engine.process_frame(describe_frame(size.columns, size.lines, size.columns, sequence.frame(n++)));
        valid += valid_fraction(engine) / sequence.period();
    }
    const double pixels = static_cast<double>(size.columns) * size.lines;
    state.counters["bytes/s"] =
        benchmark::Counter(pixels * mode.bytes_per_pixel, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    if (validates) {
        state.counters["valid"] = valid;
    }
}

using Statistic = std::function<void(FlowEngine&)>;

struct StatisticCase {
    const char* name;
    Statistic run;
};

// The images go in through the const views, as the component passes them: a writable view would
// make the engine drop the frame's sums.
const StatisticCase statistic_cases[] = {
    {"flow_mean",
     [](FlowEngine& e) {
         const FlowEngine& r = e;
         double a = 0, b = 0;
         e.flow_mean(r.horzflow(), r.vertflow(), a, b);
         benchmark::DoNotOptimize(a + b);
     }},
    {"flow_variance",
     [](FlowEngine& e) {
         const FlowEngine& r = e;
         double a = 0, b = 0;
         e.flow_variance(r.horzflow(), r.vertflow(), a, b);
         benchmark::DoNotOptimize(a + b);
     }},
    {"spatial_mean",
     [](FlowEngine& e) {
         const FlowEngine& r = e;
         double a = 0, b = 0;
         e.spatial_mean(r.flowmagnitude(), a, b);
         benchmark::DoNotOptimize(a + b);
     }},
    {"spatial_variance",
     [](FlowEngine& e) {
         const FlowEngine& r = e;
         double a = 0, b = 0;
         e.spatial_variance(r.flowmagnitude(), a, b);
         benchmark::DoNotOptimize(a + b);
     }},
    {"energy_statistics",
     [](FlowEngine& e) {
         std::array<double, 6> stats{};
         e.energy_statistics(stats);
         benchmark::DoNotOptimize(stats);
     }},
    {"fit_affine_model",
     [](FlowEngine& e) {
         std::array<float, 6> params{};
         e.fit_affine_model(params);
         benchmark::DoNotOptimize(params);
     }},
};

void run_all_six(FlowEngine& engine) {
    for (const StatisticCase& statistic : statistic_cases) {
        statistic.run(engine);
    }
}

// One operation, repeated on the images of the same frame: from the frame's sums (`summing`: the six
// operations asked for them before that frame, and each call asks again) or by passes over the images
// (the frames accumulate nothing). All six run once after the frame, so that the variances find the
// positive count and mass the means store.
void run_statistic(benchmark::State& state, FrameSize size, const StatisticCase& statistic, bool summing) {
    const SyntheticSequence sequence(size.columns, size.lines);
    FlowEngine engine;
    FastOptions options = fast_options_from_environment();
    options.frame_sums = summing;
    core_of(engine).set_fast_options(options);
    if (!engine.configure(size.columns, size.lines)) {
        state.SkipWithError("configure failed");
        return;
    }
    for (int i = 0; i < sequence.frame_count(); ++i) {
        engine.process_frame(describe_frame(size.columns, size.lines, size.columns, sequence.frame(i)));
        run_all_six(engine);
    }
    if (engine.valid_pixel_count() <= 0.0 || engine.magnitude_mass() <= 0.0) {
        state.SkipWithError("no valid pixel: the variances would not read their images");
        return;
    }
    for (auto _ : state) {
        statistic.run(engine);
    }
    const double pixels = static_cast<double>(size.columns) * size.lines;
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

const bool registered = [] {
    for (const ModeCase& mode : mode_cases) {
        for (const TemporalCase& temporal : temporal_cases) {
            for (const FrameSize& size : frame_sizes) {
                const std::string suffix = std::string(mode.name) + "/" + temporal.name + "/" +
                                           std::to_string(size.columns) + "x" + std::to_string(size.lines);
                benchmark::RegisterBenchmark(("engine/" + suffix).c_str(), [=](benchmark::State& state) {
                    run_frames(state, size, temporal, mode, Pipeline::fast);
                })->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("reference/" + suffix).c_str(), [=](benchmark::State& state) {
                    run_frames(state, size, temporal, mode, Pipeline::reference);
                })->Unit(benchmark::kMicrosecond);
                if (mode.mode == ComputationMode::all) {
                    benchmark::RegisterBenchmark(
                        ("six_by_passes/" + suffix).c_str(),
                        [=](benchmark::State& state) {
                            run_frames(state, size, temporal, mode, Pipeline::fast, Statistics::by_passes);
                        })
                        ->Unit(benchmark::kMicrosecond);
                    benchmark::RegisterBenchmark(
                        ("six_from_sums/" + suffix).c_str(),
                        [=](benchmark::State& state) {
                            run_frames(state, size, temporal, mode, Pipeline::fast, Statistics::from_sums);
                        })
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
    for (const StatisticCase& statistic : statistic_cases) {
        for (const FrameSize& size : frame_sizes) {
            const std::string suffix = std::string(statistic.name) + "/" + std::to_string(size.columns) +
                                       "x" + std::to_string(size.lines);
            benchmark::RegisterBenchmark(
                ("statistics/" + suffix).c_str(),
                [&statistic, size](benchmark::State& state) { run_statistic(state, size, statistic, false); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(
                ("statistics_summed/" + suffix).c_str(),
                [&statistic, size](benchmark::State& state) { run_statistic(state, size, statistic, true); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
} // namespace dravix::bench
