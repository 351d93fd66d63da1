// What the frame timing program times: something that takes one 8-bit frame of the configured size at a
// time. The engine itself and the component's raw interface both are one, so the two are timed by the
// same loop on the same frames.
#pragma once

#include <dravix/images.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravix::bench {

// One served image as bytes; null data when the configuration does not hold it.
struct ImageBytes {
    const void* data = nullptr;
    std::size_t bytes = 0;
};

// The served images in the raw interface's slot order (dravix::raw_method_order, _get_flowmagnitude
// first): both targets fill it from the image table's list, and the digest compares them.
using ServedImages = std::array<ImageBytes, served_image_count>;
inline constexpr std::size_t validdatamask_slot = static_cast<std::size_t>(
    served_table[served_position(ImageId::validdatamask)].raw_slot - first_raw_image_slot);

class FrameTarget {
  public:
    virtual ~FrameTarget() = default;
    // Runs one frame; false when it was refused.
    virtual bool process(const std::uint8_t* frame) = 0;
    // The images as the last frame left them.
    virtual ServedImages served_images() = 0;
};

// A 64-bit FNV-1a hash over every byte of every image present: equal digests show that two targets
// ran the same work on the same frames and got the same images.
std::uint64_t digest_of(const ServedImages& images);

// The share of nonzero bytes of the validity mask, or -1 when there is none.
double valid_share_of(const ServedImages& images);

} // namespace dravix::bench
