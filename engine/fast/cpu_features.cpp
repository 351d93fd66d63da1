/*
 * Tests the processor for AVX2 at run time, but settles SSE2 or scalar at compile time.
 */
#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#define DRAVIX_X86 1
#endif

namespace dravix::fast {

SimdLevel best_simd_level() {
#if defined(DRAVIX_X86)
    __builtin_cpu_init();
#if defined(DRAVIX_HAVE_AVX2_KERNELS)
    if (__builtin_cpu_supports("avx2")) {
        return SimdLevel::avx2;
    }
#endif
#if defined(__SSE2__)
    // Needs no processor test: a build with __SSE2__ already requires these instructions.
    return SimdLevel::sse2;
#else
    return SimdLevel::scalar;
#endif
#else
    return SimdLevel::scalar;
#endif
}

} // namespace dravix::fast
