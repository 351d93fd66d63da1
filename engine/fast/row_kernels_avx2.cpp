// The AVX2 kernels. This unit alone is compiled with -mavx2; the pipeline calls into it only after the
// processor has reported AVX2. Everything it defines besides avx2_row_kernels has internal linkage,
// so no AVX2 code can stand in for an inline function of another unit.
#include "row_kernels.h"

#include "backend_avx2.h"
#include "row_stages.h"

#include <cstring>

namespace dravix::fast {

namespace {

// As the SSE2 copy, with 32-byte non-temporal stores from the first 32-byte boundary of dst.
void stream_copy_avx2(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    std::size_t head = (32 - (reinterpret_cast<std::uintptr_t>(d) & 31)) & 31;
    head = head < bytes ? head : bytes;
    std::memcpy(d, s, head);
    d += head;
    s += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, d += 64, s += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), b);
    }
    for (; bytes >= 32; bytes -= 32, d += 32, s += 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
    }
    std::memcpy(d, s, bytes);
}

void store_fence() {
    _mm_sfence();
}

constexpr RowKernels avx2_table =
    make_row_kernels<Avx2Backend>(SimdLevel::avx2, stream_copy_avx2, store_fence);

} // namespace

const RowKernels& avx2_row_kernels() {
    return avx2_table;
}

} // namespace dravix::fast
