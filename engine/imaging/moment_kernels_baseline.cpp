// The moment kernels every build has: the scalar loops, and SSE2 on x86 (the baseline of every x86
// build, i686 included). Also the choice of a table by level (simd_tables.h).
#include "moment_kernels.h"

#include "moment_stages.h"

#include "../simd_tables.h"

#if defined(__SSE2__)
#include "moment_backend_sse2.h"
#endif

namespace dravix::imaging {

namespace {

constexpr MomentKernels scalar_table = make_scalar_moment_kernels();

#if defined(__SSE2__)
constexpr MomentKernels sse2_table = make_vector_moment_kernels<Sse2Moments, Sse2Doubles>(SimdLevel::sse2);
#endif

constexpr SimdTables<MomentKernels> tables{
    scalar_table, DRAVIX_SSE2_TABLE(sse2_table), DRAVIX_AVX2_TABLE(avx2_moment_kernels)};

} // namespace

const MomentKernels& moment_kernels(SimdLevel level) {
    return tables.at(level);
}

} // namespace dravix::imaging
