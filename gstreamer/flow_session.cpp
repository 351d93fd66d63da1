#include "flow_session.h"

#include <dravix/frame.h>

namespace dravix::gst {

void FlowSession::start(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    configured_ = false;
}

void FlowSession::flush() {
    fresh_start_ = true;
    index_ = 0;
}

void FlowSession::stop() {
    engine_.release_buffers();
    configured_ = false;
    index_ = 0;
}

bool FlowSession::process(const ElementConfig& config,
                          const GstVideoFrame& frame,
                          FrameStatistics& statistics,
                          const char*& error) {
    const bool changed = !configured_ || config.mode != mode_ || config.temporal != temporal_ ||
                         !same_settings(config.settings, settings_);
    // A restart asked for before any frame of the sequence has nothing to forget.
    if (changed || (fresh_start_ && frames_in_sequence_ > 0)) {
        mode_ = config.mode;
        temporal_ = config.temporal;
        settings_ = config.settings;
        configured_ = configure_engine(engine_, width_, height_, mode_, temporal_, settings_);
        frames_in_sequence_ = 0;
        if (!configured_) {
            error = "the engine cannot take frames of this size (or memory for its images runs out)";
            return false;
        }
    }
    fresh_start_ = false;
    const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // GStreamer's rows as they are: the engine reads them at their stride, no copy.
    if (!engine_.process_frame(
            describe_frame(width_, height_, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), pixels))) {
        error = "the engine refused a frame of the negotiated size";
        return false;
    }
    ++frames_in_sequence_;
    if (config.post_messages) {
        // Frames of one sequence have consecutive indices: the motion's frame is `behind` before.
        const FilterLag lag = filter_lag(temporal_);
        statistics.index = index_;
        statistics.timestamp = GST_BUFFER_PTS(frame.buffer);
        statistics.motion_index.reset();
        if (frames_in_sequence_ > lag.warm_up) {
            statistics.motion_index = index_ - lag.behind;
        }
        measure_frame(engine_, mode_, statistics);
    }
    ++index_;
    return true;
}

} // namespace dravix::gst
