// The AVX2 kernels. This unit alone is compiled with -mavx2; the pipeline calls into it only after the
// processor has reported AVX2. Everything it defines besides avx2_row_kernels has internal linkage,
// so no AVX2 code can stand in for an inline function of another unit.
#include "row_kernels.h"

#include "backend_avx2.h"
#include "row_stages.h"

#include <cstring>

namespace dravix::fast {

namespace {

void store_fence() {
    _mm_sfence();
}

constexpr RowKernels avx2_table = make_row_kernels<Avx2Backend>(SimdLevel::avx2, store_fence);

} // namespace

const RowKernels& avx2_row_kernels() {
    return avx2_table;
}

} // namespace dravix::fast
