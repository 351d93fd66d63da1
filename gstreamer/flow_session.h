// The element's streaming state: one engine sized to the negotiated frames, with flow=dense a dense
// flow beside it (sized once per caps, at its first frame), the frame count, and when the sequence
// must start afresh (new caps, a changed engine property, a flush, a gap or a discontinuity): the
// dense flow starts afresh with the engine, its first frame without a pair. Used by the streaming thread
// only; the properties reach it as a copy of the element's configuration taken under its lock for each frame.
// After the first frame of a size nothing is allocated per frame but the bus message (and, with max-flow 0,
// the colour scale's working list, the media library's).
#pragma once

#include "element_properties.h"
#include "frame_statistics.h"
#include "output_pictures.h"

#include <dravix/dense_flow.h>
#include <dravix/flow_engine.h>

#include <gst/video/video.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dravix::gst {

class FlowSession {
  public:
    // Frames of width x height from now on: the engine is configured afresh at the next frame.
    void start(std::int32_t width, std::int32_t height);
    // The next frame starts a new sequence: the temporal filter forgets what it has seen.
    void restart() { fresh_start_ = true; }
    // A flush or a seek: a new sequence, counted from 0.
    void flush();
    // Frees the engine's images.
    void stop();

    // Runs one frame through the engine with `config`; on success fills `statistics` when
    // config.post_messages. False with `error` set when the engine cannot take the frames.
    bool process(const ElementConfig& config,
                 const GstVideoFrame& frame,
                 FrameStatistics& statistics,
                 const char*& error);

    const FlowEngine& engine() const { return engine_; }
    FlowEngine& engine() { return engine_; }

    // What the last frame's pictures are drawn from: the engine's images, or with flow=dense the
    // dense flow's (flow_session.cpp).
    PictureImages pictures() const;

  private:
    // The dense flow's part of process(): the pair of the frame before and this one.
    bool process_dense(const ElementConfig& config,
                       const FrameDescriptor& frame,
                       FrameStatistics& statistics,
                       const char*& error);

    FlowEngine engine_;
    // With flow=dense, sized at the first such frame of each size; its magnitude and its mask of
    // 255 (every pixel has a vector) beside it, for the pictures.
    std::optional<DenseFlow> dense_;
    std::vector<float> dense_magnitude_;
    std::vector<std::uint8_t> dense_valid_;
    bool dense_sized_ = false;
    bool last_dense_ = false; // whether the last frame ran the dense flow
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // What the engine was configured with; a difference configures it again.
    ComputationMode mode_ = ComputationMode::all;
    TemporalFilter temporal_ = TemporalFilter::recursive;
    Settings settings_;
    std::int32_t threads_ = 1;
    bool configured_ = false;
    bool fresh_start_ = false;
    std::int64_t frames_in_sequence_ = 0;
    std::int64_t index_ = 0;
};

} // namespace dravix::gst
