// A frame's flow images, named by the engine's own ids (dravix/images.h), and a copy of them that
// outlives the frame: the outputs that write pictures and files work on such a copy on threads of
// their own while the engine goes on with the next frame.
#pragma once

#include <dravix/images.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dravix::flow {

// The images the tool's outputs can read: the flow's two components, its magnitude and the mask of
// the pixels where it is valid.
inline constexpr std::array<ImageId, 4> tool_images = {
    ImageId::horzflow, ImageId::vertflow, ImageId::flowmagnitude, ImageId::validdatamask};

// Which of the images an output reads.
class ImageNeeds {
  public:
    constexpr ImageNeeds() = default;
    constexpr ImageNeeds(std::initializer_list<ImageId> ids) {
        for (const ImageId id : ids) {
            bits_ |= bit(id);
        }
    }

    constexpr bool has(ImageId id) const { return (bits_ & bit(id)) != 0; }
    // The dense flow's confidence, which no engine image holds.
    constexpr ImageNeeds& add_confidence() {
        bits_ |= confidence_bit;
        return *this;
    }
    constexpr bool has_confidence() const { return (bits_ & confidence_bit) != 0; }
    constexpr ImageNeeds& operator|=(const ImageNeeds& other) {
        bits_ |= other.bits_;
        return *this;
    }

  private:
    static_assert(image_count < 32, "one bit per image, and one for the confidence");
    static constexpr std::uint32_t bit(ImageId id) { return std::uint32_t{1} << index_of(id); }
    static constexpr std::uint32_t confidence_bit = std::uint32_t{1} << 31;

    std::uint32_t bits_ = 0;
};

// Read-only; an image not taken is null. Each is width x height elements, rows without a gap.
// With --flow dense the flow's slots hold the dense flow, its magnitude and a mask of 255 at every
// pixel (every pixel has a vector), and `confidence` its confidence; the first frame, which has no
// frame before it, has no flow (`has_flow` false): its slots hold 0 everywhere, so that the video
// shows it black.
struct FlowImages {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<const void*, image_count> data{};
    bool dense = false;
    bool has_flow = true;
    const float* confidence = nullptr;

    template <ImageId I>
    const image_element_t<I>* get() const {
        return static_cast<const image_element_t<I>*>(data[index_of(I)]);
    }
};

struct FrameSnapshot {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The bytes of each image taken; empty for the others.
    std::array<std::vector<std::byte>, image_count> bytes;
    bool dense = false;
    bool has_flow = true;
    std::vector<float> confidence; // the dense flow's, when an output reads it

    FlowImages images() const {
        FlowImages images{width, height, {}, dense, has_flow, nullptr};
        for (std::size_t i = 0; i < image_count; ++i) {
            images.data[i] = bytes[i].empty() ? nullptr : bytes[i].data();
        }
        images.confidence = confidence.empty() ? nullptr : confidence.data();
        return images;
    }
};

} // namespace dravix::flow
