// The AVX2 dense-flow kernels. This unit alone (with the other *_avx2 units) is compiled with -mavx2;
// the estimator calls into it only after the processor has reported AVX2. Its kernels have internal
// linkage (dense_stages.h), so no AVX2 code can stand in for another unit's.
#include "dense_kernels.h"

#include "lanes_avx2.h"

#include "dense_stages.h"

namespace dravix::dense {

namespace {

constexpr DenseKernels avx2_table = make_dense_kernels<Avx2Lanes>(SimdLevel::avx2);

} // namespace

const DenseKernels& avx2_dense_kernels() {
    return avx2_table;
}

} // namespace dravix::dense
