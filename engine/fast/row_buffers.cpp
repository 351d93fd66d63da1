#include "row_buffers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace dravix::fast {

namespace {

constexpr std::size_t block_alignment = 64;

constexpr std::uint64_t round_up(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

bool RowBuffers::allocate(std::int32_t columns) {
    release();
    if (columns <= 0) {
        return false;
    }
    // Sizes in 64 bits: a one-line frame may be 2^28 columns wide, and the rows together then exceed
    // a 32-bit size_t.
    const std::uint64_t padded = std::uint64_t(columns) + 2 * std::uint64_t(row_padding);
    // An odd number of cache lines, so that the rows fall in different cache sets however wide the
    // frame is.
    std::uint64_t stride = round_up(padded * sizeof(std::int16_t), block_alignment);
    if ((stride / block_alignment) % 2 == 0) {
        stride += block_alignment;
    }
    const std::uint64_t count16 = rows16;
    const std::uint64_t table =
        round_up(std::uint64_t(inverse_sqrt_entries) * sizeof(double), block_alignment);
    const std::uint64_t total = stride * count16 + table;
    if (total > std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max())) {
        return false;
    }
    void* block =
        ::operator new (static_cast<std::size_t>(total), std::align_val_t{block_alignment}, std::nothrow);
    if (block == nullptr) {
        return false;
    }
    block_ = static_cast<unsigned char*>(block);
    std::memset(block_, 0, static_cast<std::size_t>(total));
    stride_ = static_cast<std::size_t>(stride);
    padded_elements_ = static_cast<std::size_t>(padded);
    inverse_sqrt_ = reinterpret_cast<double*>(block_ + static_cast<std::size_t>(stride * count16));
    inverse_sqrt_[0] = 0.0;
    for (std::int32_t g = 1; g < inverse_sqrt_entries; ++g) {
        inverse_sqrt_[g] = 1.0 / std::sqrt(static_cast<double>(g));
    }
    return true;
}

void RowBuffers::release() {
    if (block_ != nullptr) {
        ::operator delete (block_, std::align_val_t{block_alignment});
    }
    block_ = nullptr;
    stride_ = 0;
    padded_elements_ = 0;
    inverse_sqrt_ = nullptr;
}

} // namespace dravix::fast
