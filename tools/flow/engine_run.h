// The engine as the tool drives it: configured from the options at the frames' size padded to whole
// 32-bit words (the driver's rule) and fed one frame at a time. Its images are padded_width() wide;
// what the tool writes keeps the picture's own width().
#pragma once

#include "options.h"

#include <dravix/flow_engine.h>
#include <dravix/media/frame_source.h>

#include <cstdint>
#include <vector>

namespace dravix::flow {

class EngineRun {
  public:
    // Configures the engine for frames of width x height. Throws media::Error when it cannot be.
    EngineRun(const Options& options, std::int32_t width, std::int32_t height);

    // Runs one frame (of the configured size) through the engine.
    void process(const media::GrayFrame& frame);

    // The frame's picture size.
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    FlowEngine& engine() { return engine_; }

  private:
    FlowEngine engine_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t padded_width_;
    std::vector<std::uint8_t> padded_;
};

} // namespace dravix::flow
