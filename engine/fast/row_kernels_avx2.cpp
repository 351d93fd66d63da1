// The AVX2 kernels. This unit alone is compiled with -mavx2; the pipeline calls into it only after the
// processor has reported AVX2. Its kernels have internal linkage (row_stages.h), so no AVX2 code can
// stand in for another unit's. What it shares with other units are OutputRow::at and index_of, plain
// pointer arithmetic: optimised builds inline them, and an out-of-line copy holds no vector
// instruction (checked with objdump at -O0), whichever the linker keeps.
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
