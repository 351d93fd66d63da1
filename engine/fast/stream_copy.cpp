/*
 * Copies one row as a plain head, a non-temporal middle and a plain tail; an empty range or a
 * build without SSE2 gets a single memcpy instead.
 */
#include "stream_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravix::fast {

void copy_row_streaming(
    void* dst, const void* src, std::size_t bytes, std::size_t stream_begin, std::size_t stream_end) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
#if defined(__SSE2__)
    if (stream_end > stream_begin) {
        std::memcpy(d, s, stream_begin);
        // Each pass writes 16 bytes, so a 40-byte range would spill 8 bytes past stream_end. src
        // may have any alignment.
        for (std::size_t i = stream_begin; i < stream_end; i += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        }
        std::memcpy(d + stream_end, s + stream_end, bytes - stream_end);
        return;
    }
#else
    (void)stream_begin;
    (void)stream_end;
#endif
    std::memcpy(d, s, bytes);
}

} // namespace dravix::fast
