// What the processor offers the fast pipeline: its vector instruction sets and the size of its
// last-level cache. Read on demand; nothing is cached between calls.
#pragma once

#include <cstdint>

namespace dravix::fast {

enum class SimdLevel { scalar, sse2, avx2 };

// The widest level this build and this processor both support.
SimdLevel best_simd_level();

// The size of the largest cache level in bytes, or a conservative 8 MiB when the processor does not
// say.
std::int64_t last_level_cache_bytes();

} // namespace dravix::fast
