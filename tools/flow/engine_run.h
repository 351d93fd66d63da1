// The engine as the tool drives it: configured from the options at the frames' own size and fed one
// frame at a time, its rows handed over with their stride (a frame's rows are exactly its width apart),
// so that the engine's images and statistics are over the picture itself.
#pragma once

#include "options.h"

#include <dravix/flow_engine.h>
#include <dravix/media/frame_source.h>

#include <cstdint>

namespace dravix::flow {

class EngineRun {
  public:
    // Configures the engine for frames of width x height. Throws media::Error when it cannot be.
    EngineRun(const Options& options, std::int32_t width, std::int32_t height);

    // Runs one frame (of the configured size) through the engine.
    void process(const media::GrayFrame& frame);

    // The frame's picture size, which is the engine's.
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

    FlowEngine& engine() { return engine_; }

  private:
    FlowEngine engine_;
    std::int32_t width_;
    std::int32_t height_;
};

} // namespace dravix::flow
