// The inner loops of the moment passes and of the 32F square, one table per instruction set (like the
// fast pipeline's row kernels): the SSE2 and scalar tables in moment_kernels_baseline.cpp, the AVX2
// table in moment_kernels_avx2.cpp, the only unit of them built with -mavx2. Every table gives the
// same results: the integer sums are exact, and the 32F lanes follow the order moments.h documents.
#pragma once

#include "int128.h"

#include "../cpu_features.h"

#include <array>
#include <cstdint>

namespace dravix::imaging {

// A row is cut into spans of this many columns, whose sums with x counted from the span's first
// column fit int64 (see moments_integer.cpp).
inline constexpr std::int32_t span_columns = 2048;

// The exact sums of an integer image's spatial moments, at moment_slot(m, n).
using MomentSums128 = std::array<Int128, 10>;

// Rows of 32F images summed side by side, at most.
inline constexpr int max_rows_at_once = 4;

struct MomentKernels {
    SimdLevel level = SimdLevel::scalar;
    // M(k, n) += y^n * R_k for row y of `width` pixels, R_k = sum over x of x^k * P(x), for k + n up
    // to the order (the index), exactly (moments_integer.cpp).
    void (*row_u8[4])(const std::uint8_t* row, std::int32_t width, std::int64_t y, MomentSums128& M) = {};
    void (*row_s16[4])(const std::int16_t* row, std::int32_t width, std::int64_t y, MomentSums128& M) = {};
    // The row accumulators of `count` rows side by side, [order][count - 1]: term k of column x of
    // row r goes to acc[r][k][x mod 4] (acc laid out as double[count][order + 1][4], zeroed by the
    // caller), columns from left to right.
    void (*float_rows[4][max_rows_at_once])(const float* const* rows, std::int32_t width, double* acc) = {};
    // dst[x] = src[x] * src[x] in single precision; dst may be src.
    void (*square_row)(const float* src, float* dst, std::int32_t width) = nullptr;
};

// The table of a level this build has; a level it lacks gives the widest one below it. Only levels
// the processor runs may be asked for (usable_simd_level).
const MomentKernels& moment_kernels(SimdLevel level);

// The AVX2 table, in the AVX2 unit (built only where DRAVIX_HAVE_AVX2 is defined): only
// moment_kernels calls it.
const MomentKernels& avx2_moment_kernels();

} // namespace dravix::imaging
