// The AVX2 moment kernels. This unit alone of the moment code is compiled with -mavx2; the passes call
// into it only after the processor has reported AVX2. Everything it defines besides
// avx2_moment_kernels has internal linkage, so no AVX2 code can stand in for an inline function of
// another unit.
#include "moment_kernels.h"

#include "moment_backend_avx2.h"
#include "moment_stages.h"

namespace dravix::imaging {

namespace {

constexpr MomentKernels avx2_table = make_vector_moment_kernels<Avx2Moments, Avx2Doubles>(SimdLevel::avx2);

} // namespace

const MomentKernels& avx2_moment_kernels() {
    return avx2_table;
}

} // namespace dravix::imaging
