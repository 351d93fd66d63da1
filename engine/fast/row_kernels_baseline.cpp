// The kernels every build has: the scalar backend, and the SSE2 backend on x86 (the baseline of every
// x86 build, i686 included). Also the choice of a table by level (simd_tables.h).
#include "row_kernels.h"

#include "backend_scalar.h"
#include "row_stages.h"

#include "../simd_tables.h"

#if defined(__SSE2__)
#include "backend_sse2.h"
#endif

#include <cstring>

namespace dravix::fast {

namespace {

void no_fence() {}

constexpr RowKernels scalar_table = make_row_kernels<ScalarBackend>(SimdLevel::scalar, no_fence);

#if defined(__SSE2__)
void store_fence() {
    _mm_sfence();
}

constexpr RowKernels sse2_table = make_row_kernels<Sse2Backend>(SimdLevel::sse2, store_fence);
#endif

constexpr SimdTables<RowKernels> tables{
    scalar_table, DRAVIX_SSE2_TABLE(sse2_table), DRAVIX_AVX2_TABLE(avx2_row_kernels)};

} // namespace

const RowKernels& row_kernels(SimdLevel level) {
    return tables.at(level);
}

} // namespace dravix::fast
