// The dense-flow kernels every build has: the plain lanes, and SSE2 on x86 (the baseline of every x86
// build, i686 included); and the choice of a table by level (simd_tables.h).
#include "dense_kernels.h"

#include "../simd_tables.h"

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

constexpr SimdTables<DenseKernels> tables{
    scalar_table, DRAVIX_SSE2_TABLE(sse2_table), DRAVIX_AVX2_TABLE(avx2_dense_kernels)};

} // namespace

const DenseKernels& scalar_dense_kernels() {
    return scalar_table;
}

const DenseKernels& dense_kernels(SimdLevel level) {
    return tables.at(level);
}

} // namespace dravix::dense
