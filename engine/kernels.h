// The engine's four convolution kernels and the weights of the batch time derivative.
#pragma once

#include "imaging/imaging.h"

#include <cstdint>

namespace dravix {

// 5-tap binomial-like smoothing; the taps sum to 256, so with the shift of 8 the mean is kept.
inline constexpr imaging::Kernel5 horzsmoothkernel{{31, 60, 74, 60, 31}, imaging::Axis::rows, 8};
inline constexpr imaging::Kernel5 vertsmoothkernel{{31, 60, 74, 60, 31}, imaging::Axis::columns, 8};

// Derivative taps; they sum to 0 and give 338/256 = 1.3203125 times the slope of a linear ramp,
// positive where brightness rises toward larger column (row) index.
inline constexpr imaging::Kernel5 horzderivkernel{{-29, 227, 0, -227, 29}, imaging::Axis::rows, 8};
inline constexpr imaging::Kernel5 vertderivkernel{{-29, 227, 0, -227, 29}, imaging::Axis::columns, 8};

// The derivative kernel along time as two weighted sums: the outer taps weigh 0.1133, the inner
// 1 - 0.1133, on the 65535 scale, truncated in double precision. They sum to 65534.
inline constexpr std::int32_t batch_outer_weight = static_cast<std::int32_t>(0.1133 * 65535.0);
inline constexpr std::int32_t batch_inner_weight = static_cast<std::int32_t>((1.0 - 0.1133) * 65535.0);
static_assert(batch_outer_weight == 7425 && batch_inner_weight == 58109);

} // namespace dravix
