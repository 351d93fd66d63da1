// The weighted sum of two images with constant weights on a scale where 65535 stands for 1.
#include "imaging.h"
#include "saturate.h"

#include <cstddef>

namespace dravix::imaging {

void blend(ImageView<const std::int16_t> a,
           std::int32_t weight_a,
           ImageView<const std::int16_t> b,
           std::int32_t weight_b,
           ImageView<std::int16_t> dst) {
    const std::int64_t wa = clamp_weight(weight_a);
    const std::int64_t wb = clamp_weight(weight_b);
    const std::size_t count = dst.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        // 64 bits: two products of 16-bit values and weights reach 2^33. The quotient is
        // non-negative, so integer division truncates it.
        const std::int64_t sum =
            std::int64_t{bits_as_uint16(a.data[i])} * wa + std::int64_t{bits_as_uint16(b.data[i])} * wb;
        dst.data[i] = uint16_as_bits(saturate_uint16(sum / uint16_max));
    }
}

} // namespace dravix::imaging
