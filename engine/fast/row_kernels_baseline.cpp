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

void copy_with_plain_stores(void* dst, const void* src, std::size_t bytes) {
    std::memcpy(dst, src, bytes);
}

void no_fence() {}

constexpr RowKernels scalar_table =
    make_row_kernels<ScalarBackend>(SimdLevel::scalar, copy_with_plain_stores, no_fence);

#if defined(__SSE2__)
// Plain stores up to the first 16-byte boundary of dst, non-temporal stores from there on, plain
// stores for the last bytes. Rows of any width and alignment go through it.
void stream_copy_sse2(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15;
    head = head < bytes ? head : bytes;
    std::memcpy(d, s, head);
    d += head;
    s += head;
    bytes -= head;
    for (; bytes >= 64; bytes -= 64, d += 64, s += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    for (; bytes >= 16; bytes -= 16, d += 16, s += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    }
    std::memcpy(d, s, bytes);
}

void store_fence() {
    _mm_sfence();
}

constexpr RowKernels sse2_table =
    make_row_kernels<Sse2Backend>(SimdLevel::sse2, stream_copy_sse2, store_fence);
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

#if !defined(DRAVIX_HAVE_AVX2_KERNELS)
const RowKernels& avx2_row_kernels() {
    return sse2_row_kernels();
}
#endif

const RowKernels& row_kernels(SimdLevel level) {
    switch (level) {
    case SimdLevel::avx2:
        return avx2_row_kernels();
    case SimdLevel::sse2:
        return sse2_row_kernels();
    case SimdLevel::scalar:
        break;
    }
    return scalar_row_kernels();
}

} // namespace dravix::fast
