// The moment kernels every build has: the scalar loops, and SSE2 on x86 (the baseline of every x86
// build, i686 included). Also the choice of a table by level.
#include "moment_kernels.h"

#include "moment_stages.h"

#if defined(__SSE2__)
#include "moment_backend_sse2.h"
#endif

namespace dravix::imaging {

namespace {

constexpr MomentKernels scalar_table = make_scalar_moment_kernels();

#if defined(__SSE2__)
constexpr MomentKernels sse2_table = make_vector_moment_kernels<Sse2Moments, Sse2Doubles>(SimdLevel::sse2);
#endif

} // namespace

const MomentKernels& scalar_moment_kernels() {
    return scalar_table;
}

const MomentKernels& sse2_moment_kernels() {
#if defined(__SSE2__)
    return sse2_table;
#else
    return scalar_table;
#endif
}

#if !defined(DRAVIX_HAVE_AVX2)
const MomentKernels& avx2_moment_kernels() {
    return sse2_moment_kernels();
}
#endif

const MomentKernels& moment_kernels(SimdLevel level) {
    return table_for(level, scalar_moment_kernels, sse2_moment_kernels, avx2_moment_kernels);
}

} // namespace dravix::imaging
