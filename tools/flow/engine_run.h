// The engine as the tool drives it: configured from the options at the frames' size padded to whole
// 32-bit words (the driver's rule), fed one frame at a time, and its result images handed out at the
// picture's own width.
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

    // The frame's picture size; the engine's images are padded_width() wide.
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t padded_width() const { return padded_width_; }

    // The latest frame's images at the picture's width: the engine's own when no padding was needed,
    // else copies without the added columns, made once per frame. Valid until the next process().
    ImageView<const float> horzflow();
    ImageView<const float> vertflow();
    ImageView<const float> flowmagnitude();
    ImageView<const std::uint8_t> validdatamask();

    FlowEngine& engine() { return engine_; }
    ComputationMode mode() const { return mode_; }

  private:
    template <typename T>
    struct Crop {
        std::vector<T> pixels;
        std::int64_t frame = -1; // the frame they were cut from
    };
    template <typename T>
    ImageView<const T> cropped(ImageView<const T> image, Crop<T>& crop);

    FlowEngine engine_;
    ComputationMode mode_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t padded_width_;
    std::vector<std::uint8_t> padded_;
    std::int64_t frames_ = 0;
    Crop<float> horzflow_;
    Crop<float> vertflow_;
    Crop<float> flowmagnitude_;
    Crop<std::uint8_t> validdatamask_;
};

} // namespace dravix::flow
