// The AVX2 moment kernels. This unit alone of the moment code is compiled with -mavx2; the passes call
// into it only after the processor has reported AVX2. Its loops have internal linkage
// (moment_stages.h), so no AVX2 code can stand in for another unit's. What it shares with other units
// are plain integer inline functions (Int128's, moment_slot, std::min): optimised builds inline them,
// and an out-of-line copy holds no vector instruction (checked with objdump at -O0), whichever the linker
// keeps.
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
