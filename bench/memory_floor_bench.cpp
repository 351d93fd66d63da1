// The memory floor: the time to store, once per frame, as many bytes as a mode's images hold.
// Two ways, plain memset and non-temporal streaming stores; the report takes the faster one.
#include "bench_cases.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravix::bench {
namespace {

// Owns one allocation aligned to 64 bytes, which more than meets the 16-byte alignment that the
// streaming stores in stream_fill require.
struct AlignedBlock {
    explicit AlignedBlock(std::size_t size)
        : bytes(size), data(static_cast<unsigned char*>(::operator new (size, std::align_val_t{64}))) {}
    // The aligned form of delete must get the same alignment that was given to new.
    ~AlignedBlock() { ::operator delete (data, std::align_val_t{64}); }
    std::size_t bytes;
    unsigned char* data;
};

void stream_fill(unsigned char* data, std::size_t bytes, int value) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(data + i), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(data + i + 16), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(data + i + 32), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(data + i + 48), v);
    }
    // Writes the 0 to 63 bytes left over: for 200 bytes the loop stops at i = 192 and this fills
    // the last 8.
    std::memset(data + i, value, bytes - i);
    // Streaming stores are weakly ordered and can linger in write-combining buffers; the fence
    // completes them here, so their cost falls inside the timed iteration.
    _mm_sfence();
#else
    std::memset(data, value, bytes);
#endif
}

void run_floor(benchmark::State& state, std::size_t pixels, int bytes_per_pixel, bool streaming) {
    AlignedBlock block(pixels * static_cast<std::size_t>(bytes_per_pixel));
    // Touch every page first: the engine's images are resident too (zero-filled at allocation).
    std::memset(block.data, 0xFF, block.bytes);
    int value = 0;
    for (auto _ : state) {
        if (streaming) {
            stream_fill(block.data, block.bytes, value);
        } else {
            std::memset(block.data, value, block.bytes);
        }
        // Nothing reads the block, so without these two calls the compiler could drop the stores
        // being timed.
        benchmark::DoNotOptimize(block.data);
        benchmark::ClobberMemory();
        value = (value + 1) & 0xFF;
    }
    // The counter holds the amount for one iteration; the library multiplies it by the iteration
    // count and divides by the time.
    state.counters["bytes/s"] =
        benchmark::Counter(static_cast<double>(block.bytes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

// The initializer runs during static initialization, which registers a memset and a stream case
// for each mode and size.
const bool registered = [] {
    for (const ModeCase& mode : mode_cases) {
        for (const FrameSize& size : frame_sizes) {
            const std::size_t pixels =
                static_cast<std::size_t>(size.columns) * static_cast<std::size_t>(size.lines);
            for (const bool streaming : {false, true}) {
                const std::string name = std::string("floor/") + (streaming ? "stream/" : "memset/") +
                                         mode.name + "/" + std::to_string(size.columns) + "x" +
                                         std::to_string(size.lines);
                // Captured by value, because the benchmark runs long after these loop variables
                // are gone.
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    run_floor(state, pixels, mode.bytes_per_pixel, streaming);
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return true;
}();

} // namespace
} // namespace dravix::bench
