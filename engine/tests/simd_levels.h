// The instruction sets a kernel test runs here: always the scalar reference, then each wider one the
// build and the processor both run.
#pragma once

#include "cpu_features.h"

#include <vector>

namespace dravix::testing {

inline std::vector<SimdLevel> levels_here() {
    std::vector<SimdLevel> levels = {SimdLevel::scalar};
    const SimdLevel best = best_simd_level();
    if (best != SimdLevel::scalar) {
        levels.push_back(SimdLevel::sse2);
    }
    if (best == SimdLevel::avx2) {
        levels.push_back(SimdLevel::avx2);
    }
    return levels;
}

} // namespace dravix::testing
