// One stream on several threads: frames of mode "all" on 1, 2, 4 and 8 threads (FlowEngine::set_threads)
// at 1920x1080 and 3840x2160, alone and each followed by all six statistics, beside the memory floor
// of the same threads: each thread storing its share of the bytes the mode's images hold, through a
// pool made once, as the engine's is.
#include "bench_cases.h"
#include "synthetic_sequence.h"

#include "engine_peer.h"
#include "fast/band_pool.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravix::bench {
namespace {

constexpr FrameSize thread_sizes[] = {{1920, 1080}, {3840, 2160}};
constexpr int thread_counts[] = {1, 2, 4, 8};

// The images are fetched through a const reference, so only const members of the engine can supply
// them. Results go to DoNotOptimize so that the compiler cannot discard the work.
void run_all_six(FlowEngine& e) {
    const FlowEngine& r = e;
    double a = 0, b = 0;
    e.flow_mean(r.horzflow(), r.vertflow(), a, b);
    e.flow_variance(r.horzflow(), r.vertflow(), a, b);
    e.spatial_mean(r.flowmagnitude(), a, b);
    e.spatial_variance(r.flowmagnitude(), a, b);
    std::array<double, 6> stats{};
    e.energy_statistics(stats);
    std::array<float, 6> params{};
    e.fit_affine_model(params);
    benchmark::DoNotOptimize(a + b);
    benchmark::DoNotOptimize(stats);
    benchmark::DoNotOptimize(params);
}

// The thread count is set before configure, and a failure of either ends the run before any frame
// is processed. With six set, the statistics run inside the timed loop, and in the warm-up too.
void run_threaded(benchmark::State& state, FrameSize size, TemporalCase temporal, int threads, bool six) {
    const SyntheticSequence sequence(size.columns, size.lines);
    FlowEngine engine;
    if (!engine.set_threads(threads) ||
        !engine.configure(size.columns, size.lines, ComputationMode::all, temporal.filter)) {
        state.SkipWithError("configure failed");
        return;
    }
    std::int64_t n = 0;
    // Warms up over one full forward-and-back period and lets n run on, so the texture does not
    // jump when timing starts. With 8 frames the period is 14: index 13 gives frame 1, and the
    // first timed index, 14, gives frame 0.
    for (int i = 0; i < sequence.period(); ++i) {
        engine.process_frame(describe_frame(size.columns, size.lines, size.columns, sequence.frame(n++)));
        if (six) {
            run_all_six(engine);
        }
    }
    for (auto _ : state) {
        engine.process_frame(describe_frame(size.columns, size.lines, size.columns, sequence.frame(n++)));
        if (six) {
            run_all_six(engine);
        }
        benchmark::ClobberMemory();
    }
    const double pixels = static_cast<double>(size.columns) * size.lines;
    // A plain value, not a rate: the band count the engine reports, to be read beside the thread
    // count in the benchmark's name.
    state.counters["bands"] = core_of(engine).frame_bands();
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

// One instance is shared by all bands, which only read it; the benchmark loop changes value
// between runs. The streaming stores need data to be aligned, and threads must match the number of
// bands that are run.
struct FloorShare {
    unsigned char* data;
    std::size_t bytes;
    int threads;
    int value;
};

// Band b's share of the block, in whole cache lines, by non-temporal stores.
void stream_share(void* context, int band) {
    const FloorShare& f = *static_cast<const FloorShare*>(context);
    const std::size_t lines = f.bytes / 64;
    const std::size_t begin =
        lines * static_cast<std::size_t>(band) / static_cast<std::size_t>(f.threads) * 64;
    const std::size_t end =
        lines * static_cast<std::size_t>(band + 1) / static_cast<std::size_t>(f.threads) * 64;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(f.value));
    // Four 16-byte stores fill one whole cache line per step. They fault on an address that is not
    // 16-byte aligned; the 64-byte aligned block and offsets in multiples of 64 rule that out.
    for (std::size_t i = begin; i < end; i += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(f.data + i), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(f.data + i + 16), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(f.data + i + 32), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(f.data + i + 48), v);
    }
    // Non-temporal stores are weakly ordered, so the fence puts them ahead of any later store that
    // reports this band as done.
    _mm_sfence();
#else
    std::memset(f.data + begin, f.value, end - begin);
#endif
}

void run_floor_threads(benchmark::State& state, FrameSize size, int threads) {
    const std::size_t pixels = static_cast<std::size_t>(size.columns) * static_cast<std::size_t>(size.lines);
    // Rounded down to whole cache lines, as stream_share works in units of 64 bytes. Both sizes
    // used here have pixel counts divisible by 64 (1920x1080 is 32400 * 64), so nothing is cut
    // off. The byte count per pixel comes from the first entry of mode_cases, so reordering that
    // table changes this floor.
    const std::size_t bytes = pixels * static_cast<std::size_t>(mode_cases[0].bytes_per_pixel) / 64 * 64;
    // Memory from aligned new must go back through the aligned delete, on the failure path as well
    // as at the end.
    auto* data = static_cast<unsigned char*>(::operator new (bytes, std::align_val_t{64}));
    std::memset(data, 0xFF, bytes); // resident, as the engine's zero-filled images are
    fast::BandPool pool;
    if (!pool.start(threads)) {
        ::operator delete (data, std::align_val_t{64});
        state.SkipWithError("no threads");
        return;
    }
    // Lives on this stack frame and is modified after each run, which relies on run returning only
    // once every band has finished.
    FloorShare share{data, bytes, threads, 0};
    for (auto _ : state) {
        pool.run(stream_share, &share);
        benchmark::ClobberMemory();
        // Changes the stored byte on each pass, wrapping from 255 to 0, so a pass never rewrites
        // the value already there.
        share.value = (share.value + 1) & 0xFF;
    }
    // Stopped before the block is freed, since the pool's bands write into it.
    pool.stop();
    ::operator delete (data, std::align_val_t{64});
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

// Runs during static initialization, so the benchmarks are registered before main starts.
const bool registered = [] {
    for (const FrameSize& size : thread_sizes) {
        const std::string dims = std::to_string(size.columns) + "x" + std::to_string(size.lines);
        for (const int threads : thread_counts) {
            std::string count = "/";
            count += std::to_string(threads);
            for (const TemporalCase& temporal : temporal_cases) {
                const std::string suffix = std::string(temporal.name) + "/" + dims + count;
                benchmark::RegisterBenchmark(("threads/" + suffix).c_str(), [=](benchmark::State& state) {
                    run_threaded(state, size, temporal, threads, false);
                })->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("threads_six/" + suffix).c_str(), [=](benchmark::State& state) {
                    run_threaded(state, size, temporal, threads, true);
                })->Unit(benchmark::kMicrosecond);
            }
            // Registered outside the temporal loop because the floor does not depend on the
            // filter: one per size and thread count, eight in all, with names such as
            // floor_threads/1920x1080/4.
            benchmark::RegisterBenchmark(
                ("floor_threads/" + dims + count).c_str(),
                [=](benchmark::State& state) { run_floor_threads(state, size, threads); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
} // namespace dravix::bench
