// Copying a row to its image with non-temporal stores: how rows computed in cache, for the statistics'
// sums to read there, still reach memory without the image's lines being read first.
#pragma once

#include <cstddef>

namespace dravix::fast {

// Copies `bytes` from src to dst. Over [stream_begin, stream_end) (byte offsets, where dst lies on
// 16-byte boundaries and the length is a multiple of 16) the stores are non-temporal, ordered by the
// frame pass's closing fence; plain elsewhere.
void copy_row_streaming(
    void* dst, const void* src, std::size_t bytes, std::size_t stream_begin, std::size_t stream_end);

} // namespace dravix::fast
