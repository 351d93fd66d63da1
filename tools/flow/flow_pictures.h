// The pictures of one frame's flow, each made once however many outputs use it: the scale (the flow
// drawn at full colour) and the colour-coded flow as RGB, at the picture's own width. Not shared
// between threads: each frame's work has its own.
#pragma once

#include "flow_images.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dravix::flow {

class FlowPictures {
  public:
    // `max_flow`: the fixed scale of --max-flow, or the frame's own when empty. The images must hold
    // the flow and the mask.
    FlowPictures(const FlowImages& images, std::optional<float> max_flow);

    // The flow drawn at full saturation and as white magnitude: --max-flow, or the 99th percentile of
    // the magnitudes of the frame's valid flow (robust_max_radius), 1 for a frame without motion.
    float scale();
    // The flow colour-coded (flow_colour.h), invalid pixels black: width * height * 3 bytes.
    const std::vector<std::uint8_t>& colour();

  private:
    FlowImages images_;
    std::optional<float> scale_;
    std::vector<std::uint8_t> colour_;
};

} // namespace dravix::flow
