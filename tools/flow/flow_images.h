// A frame's flow images at the picture's own width, and a copy of them that outlives the frame: the
// outputs that write pictures and files work on such a copy on threads of their own while the engine
// goes on with the next frame.
#pragma once

#include <cstdint>
#include <vector>

namespace dravix::flow {

// Which of the images an output reads.
struct ImageNeeds {
    bool flow = false;      // horzflow and vertflow
    bool mask = false;      // validdatamask
    bool magnitude = false; // flowmagnitude
};

// Read-only; a pointer is null for an image not taken.
struct FlowImages {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const float* horzflow = nullptr;
    const float* vertflow = nullptr;
    const float* flowmagnitude = nullptr;
    const std::uint8_t* validdatamask = nullptr;
};

struct FrameSnapshot {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> horzflow;
    std::vector<float> vertflow;
    std::vector<float> flowmagnitude;
    std::vector<std::uint8_t> validdatamask;

    FlowImages images() const {
        const auto data = [](const auto& image) { return image.empty() ? nullptr : image.data(); };
        return {width, height, data(horzflow), data(vertflow), data(flowmagnitude), data(validdatamask)};
    }
};

} // namespace dravix::flow
