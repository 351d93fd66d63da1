// The arithmetic of the six statistics' sums alone, on rows that stay in cache: one frame's worth of
// the moment row routines the frames feed (imaging/moment_rows.h), in the calls and groupings the
// frame pass makes, with nothing read from or written to memory. It is the least that gathering the
// sums can cost, however the rows reach the routines: the float sums' order of additions is fixed
// (imaging/moments.h) and the integer sums are exact.
//   sums_arithmetic/float/WxH    the flow components and their squares (order 0, four rows side by
//                                side, the squares formed first) and the flow magnitude (order 2, two
//                                consecutive rows side by side)
//   sums_arithmetic/integer/WxH  the squared time derivative and the five products (16-bit, order 2)
//                                and the valid mask (bytes, order 0)
//   sums_arithmetic/flow_mean/WxH  what flow_mean alone reads: the valid mask and the flow components
//                                (order 0, two rows side by side)
#include "bench_cases.h"

#include "imaging/moment_rows.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dravix::bench {
namespace {

// Values of the kinds the frames give: flow components in a few pixels, products over the 16-bit
// range, a mask of 0 and 255. The routines have no data-dependent branch; the values only keep the
// sums honest.
template <typename T>
std::vector<T> row_of(std::int32_t width, int seed) {
    std::vector<T> row(static_cast<std::size_t>(width));
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
    for (T& v : row) {
        state = state * 1664525u + 1013904223u;
        const auto r = static_cast<std::int32_t>(state >> 17); // 0 .. 32767
        if constexpr (std::is_same_v<T, float>) {
            v = static_cast<float>(r - 16384) / 4096.0f;
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            v = static_cast<std::uint8_t>((r & 3) == 0 ? 255 : 0);
        } else {
            v = static_cast<T>(r);
        }
    }
    return row;
}

void float_sums(benchmark::State& state, FrameSize size) {
    const SimdLevel level = usable_simd_level(SimdLevel::avx2);
    const imaging::MomentKernels& kernels = imaging::moment_kernels(level);
    const std::vector<float> horz = row_of<float>(size.columns, 1);
    const std::vector<float> vert = row_of<float>(size.columns, 2);
    const std::vector<float> magnitude[2] = {row_of<float>(size.columns, 3), row_of<float>(size.columns, 4)};
    std::vector<float> squares[2] = {std::vector<float>(horz.size()), std::vector<float>(vert.size())};
    std::array<imaging::FloatMomentSums, 5> sums;
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            imaging::begin_moments(sums[static_cast<std::size_t>(i)], 0, size.columns, level);
        }
        imaging::begin_moments(sums[4], 2, size.columns, level);
        for (std::int32_t y = 0; y < size.lines; ++y) {
            kernels.square_row(horz.data(), squares[0].data(), size.columns);
            kernels.square_row(vert.data(), squares[1].data(), size.columns);
            imaging::FloatMomentSums* const four[4] = {&sums[0], &sums[1], &sums[2], &sums[3]};
            const float* const rows[4] = {horz.data(), vert.data(), squares[0].data(), squares[1].data()};
            imaging::add_rows(four, rows);
            if (y % 2 == 1) {
                imaging::FloatMomentSums* const both[2] = {&sums[4], &sums[4]};
                const float* const pair[2] = {magnitude[0].data(), magnitude[1].data()};
                imaging::add_rows(both, pair);
            }
        }
        benchmark::DoNotOptimize(sums);
    }
}

void integer_sums(benchmark::State& state, FrameSize size) {
    const SimdLevel level = usable_simd_level(SimdLevel::avx2);
    std::vector<std::vector<std::int16_t>> products;
    for (int i = 0; i < 6; ++i) {
        products.push_back(row_of<std::int16_t>(size.columns, 10 + i));
    }
    const std::vector<std::uint8_t> mask = row_of<std::uint8_t>(size.columns, 20);
    std::array<imaging::IntegerMomentSums, 7> sums;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 6; ++i) {
            imaging::begin_moments(sums[i], 2, size.columns, level);
        }
        imaging::begin_moments(sums[6], 0, size.columns, level);
        for (std::int32_t y = 0; y < size.lines; ++y) {
            for (std::size_t i = 0; i < 6; ++i) {
                imaging::add_row(sums[i], products[i].data());
            }
            imaging::add_row(sums[6], mask.data());
        }
        benchmark::DoNotOptimize(sums);
    }
}

void flow_mean_sums(benchmark::State& state, FrameSize size) {
    const SimdLevel level = usable_simd_level(SimdLevel::avx2);
    const std::vector<float> horz = row_of<float>(size.columns, 1);
    const std::vector<float> vert = row_of<float>(size.columns, 2);
    const std::vector<std::uint8_t> mask = row_of<std::uint8_t>(size.columns, 20);
    std::array<imaging::FloatMomentSums, 2> sums;
    imaging::IntegerMomentSums count;
    for (auto _ : state) {
        imaging::begin_moments(sums[0], 0, size.columns, level);
        imaging::begin_moments(sums[1], 0, size.columns, level);
        imaging::begin_moments(count, 0, size.columns, level);
        for (std::int32_t y = 0; y < size.lines; ++y) {
            imaging::add_row(count, mask.data());
            imaging::FloatMomentSums* const two[2] = {&sums[0], &sums[1]};
            const float* const rows[2] = {horz.data(), vert.data()};
            imaging::add_rows(two, rows);
        }
        benchmark::DoNotOptimize(sums);
        benchmark::DoNotOptimize(count);
    }
}

const bool registered = [] {
    for (const FrameSize& size : frame_sizes) {
        const std::string dims = std::to_string(size.columns) + "x" + std::to_string(size.lines);
        benchmark::RegisterBenchmark(("sums_arithmetic/float/" + dims).c_str(), [=](benchmark::State& state) {
            float_sums(state, size);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("sums_arithmetic/integer/" + dims).c_str(),
                                     [=](benchmark::State& state) { integer_sums(state, size); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("sums_arithmetic/flow_mean/" + dims).c_str(),
                                     [=](benchmark::State& state) { flow_mean_sums(state, size); })
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
} // namespace dravix::bench
