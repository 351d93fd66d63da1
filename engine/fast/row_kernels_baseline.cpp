// The kernels every build has: the scalar backend, and the SSE2 backend on x86 (the baseline of every
// x86 build, i686 included). Also the choice of a table by level.
#include "row_kernels.h"

#include "backend_scalar.h"
#include "row_stages.h"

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

} // namespace

const RowKernels& scalar_row_kernels() {
    return scalar_table;
}

const RowKernels& sse2_row_kernels() {
#if defined(__SSE2__)
    return sse2_table;
#else
    return scalar_table;
#endif
}

#if !defined(DRAVIX_HAVE_AVX2)
const RowKernels& avx2_row_kernels() {
    return sse2_row_kernels();
}
#endif

const RowKernels& row_kernels(SimdLevel level) {
    return table_for(level, scalar_row_kernels, sse2_row_kernels, avx2_row_kernels);
}

} // namespace dravix::fast
