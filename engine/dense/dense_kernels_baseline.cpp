// The dense-flow kernels every build has: the plain lanes, and SSE2 on x86 (the baseline of every x86
// build, i686 included); and the choice of a table by level.
#include "dense_kernels.h"

#include "lanes_scalar.h"

#if defined(__SSE2__)
#include "lanes_sse2.h"
#endif

#include "dense_stages.h"

namespace dravix::dense {

namespace {

constexpr DenseKernels scalar_table = make_dense_kernels<ScalarLanes>(SimdLevel::scalar);
#if defined(__SSE2__)
constexpr DenseKernels sse2_table = make_dense_kernels<Sse2Lanes>(SimdLevel::sse2);
#endif

} // namespace

const DenseKernels& scalar_dense_kernels() {
    return scalar_table;
}

const DenseKernels& sse2_dense_kernels() {
#if defined(__SSE2__)
    return sse2_table;
#else
    return scalar_table;
#endif
}

#if !defined(DRAVIX_HAVE_AVX2)
const DenseKernels& avx2_dense_kernels() {
    return sse2_dense_kernels();
}
#endif

const DenseKernels& dense_kernels(SimdLevel level) {
    return table_for(level, scalar_dense_kernels, sse2_dense_kernels, avx2_dense_kernels);
}

} // namespace dravix::dense
