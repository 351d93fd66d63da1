/*
 * Reduces a target's served images to two figures: a digest that depends on their bytes and slot
 * order, and the nonzero share of the mask.
 */
#include "frame_target.h"

namespace dravix::bench {

std::uint64_t digest_of(const ServedImages& images) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const ImageBytes& image : images) {
        const auto* bytes = static_cast<const std::uint8_t*>(image.data);
        const std::size_t count = bytes != nullptr ? image.bytes : 0;
        for (std::size_t i = 0; i < count; ++i) {
            hash = (hash ^ bytes[i]) * 0x100000001B3ull;
        }
        // The image boundary counts too, so that a missing image cannot pass for an empty one.
        hash = (hash ^ 0xFF) * 0x100000001B3ull;
    }
    return hash;
}

double valid_share_of(const ServedImages& images) {
    const ImageBytes& mask = images[validdatamask_slot];
    if (mask.data == nullptr || mask.bytes == 0) {
        // Negative, so that having no mask stays distinct from a mask without a valid pixel, which
        // gives 0.
        return -1.0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(mask.data);
    std::size_t valid = 0;
    for (std::size_t i = 0; i < mask.bytes; ++i) {
        valid += bytes[i] != 0 ? 1u : 0u;
    }
    // Mask bytes 0, 255, 255, 0 give 0.5.
    return static_cast<double>(valid) / static_cast<double>(mask.bytes);
}

} // namespace dravix::bench
