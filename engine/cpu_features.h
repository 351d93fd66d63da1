// What the processor offers the engine: its vector instruction sets and the size of its last-level
// cache. The one place that asks the processor; read on demand, nothing is cached between calls.
//
// The kernels of each instruction set live in translation units of their own; only the AVX2 units are
// compiled with -mavx2, and nothing calls into them before best_simd_level() has reported AVX2.
#pragma once

#include <cstdint>

namespace dravix {

// The instruction sets of the engine's kernels, from narrow to wide. SSE2 is the baseline of every
// x86 build, i686 included.
enum class SimdLevel { scalar, sse2, avx2 };

// The widest level this build and this processor both run (the processor's check also asks the
// operating system whether it saves the wide registers).
SimdLevel best_simd_level();

// `wanted`, or the widest level available below it: no request can run an instruction the processor
// lacks.
SimdLevel usable_simd_level(SimdLevel wanted);

// The size of the largest cache level in bytes, or a conservative 8 MiB when the processor does not
// say.
std::int64_t last_level_cache_bytes();

} // namespace dravix
