// The pictures of one frame's flow, each made once however many outputs use it: the scale (the flow
// drawn at full colour), the colour-coded flow as RGB, all at the picture's own width.
#pragma once

#include "engine_run.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dravix::flow {

class FlowPictures {
  public:
    // `max_flow`: the fixed scale of --max-flow, or each frame's own when empty.
    FlowPictures(EngineRun& run, std::optional<float> max_flow);

    // Forgets what the frame before made.
    void next_frame();

    // The flow drawn at full saturation and as white magnitude: --max-flow, or the 99th percentile of
    // the magnitudes of the frame's valid flow (robust_max_radius), 1 for a frame without motion.
    float scale();
    // The flow colour-coded (flow_colour.h), invalid pixels black: width * height * 3 bytes.
    const std::vector<std::uint8_t>& colour();

  private:
    EngineRun& run_;
    std::optional<float> fixed_;
    std::optional<float> scale_;
    std::vector<std::uint8_t> colour_;
    bool coloured_ = false;
};

} // namespace dravix::flow
