// What the processor offers the fast pipeline: its vector instruction sets. Read on demand; nothing is
// cached between calls.
#pragma once

#include <cstdint>

namespace dravix::fast {

enum class SimdLevel { scalar, sse2, avx2 };

// The widest level this build and this processor both support.
SimdLevel best_simd_level();

} // namespace dravix::fast
