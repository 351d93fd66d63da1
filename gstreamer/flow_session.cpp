/*
 * Feeds each video frame to the engine and, with flow=dense, to a dense flow that pairs it with
 * the frame before. start only notes the size; process configures whatever is stale, runs the
 * frame, fills the statistics and advances the counters, after which pictures gives views of the
 * results. Three flags defer work to the next frame: configured_ and dense_sized_ say what is
 * still set up, fresh_start_ that the history must go. There is no lock, so calls must come from
 * one thread at a time.
 */
#include "flow_session.h"

#include <dravix/frame.h>

#include <cmath>
#include <cstddef>
#include <new>

namespace dravix::gst {

// index_ is left alone, so the numbering runs on across a change of size.
void FlowSession::start(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    configured_ = false;
    dense_sized_ = false;
}

void FlowSession::flush() {
    fresh_start_ = true;
    index_ = 0;
}

void FlowSession::stop() {
    engine_.release_buffers();
    dense_.reset();
    dense_magnitude_ = {};
    dense_valid_ = {};
    dense_sized_ = false;
    // Makes the next process() configure the engine again even with equal settings, since its
    // images are gone.
    configured_ = false;
    index_ = 0;
}

bool FlowSession::process(const ElementConfig& config,
                          const GstVideoFrame& frame,
                          FrameStatistics& statistics,
                          const char*& error) {
    // Only what the engine is configured with counts: show, flow, max_flow or post_messages may
    // change mid-sequence without losing the filter's history.
    const bool changed = !configured_ || config.mode != mode_ || config.temporal != temporal_ ||
                         !same_settings(config.settings, settings_) || config.threads != threads_;
    // A restart asked for before any frame of the sequence has nothing to forget.
    if (changed || (fresh_start_ && frames_in_sequence_ > 0)) {
        mode_ = config.mode;
        temporal_ = config.temporal;
        settings_ = config.settings;
        threads_ = config.threads;
        configured_ = configure_engine(engine_, width_, height_, mode_, temporal_, settings_, threads_);
        frames_in_sequence_ = 0;
        // Keeps a dense pair from spanning the break.
        if (dense_) {
            dense_->reset();
            // Other threads: the dense flow is sized anew, with a pool of as many, at its next frame.
            if (dense_->options().threads != threads_) {
                dense_sized_ = false;
            }
        }
        if (!configured_) {
            error = "the engine cannot take frames of this size (or memory for its images runs out)";
            return false;
        }
    }
    // Reached only with a configured engine, so a request outlives a failed configuration.
    fresh_start_ = false;
    const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // GStreamer's rows as they are: the engine and the dense flow read them at their stride, no copy.
    const FrameDescriptor descriptor =
        describe_frame(width_, height_, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), pixels);
    if (!engine_.process_frame(descriptor)) {
        error = "the engine refused a frame of the negotiated size";
        return false;
    }
    if (!process_dense(config, descriptor, statistics, error)) {
        return false;
    }
    ++frames_in_sequence_;
    if (config.post_messages) {
        // Frames of one sequence have consecutive indices: the motion's frame is `behind` before.
        const FilterLag lag = filter_lag(temporal_);
        statistics.index = index_;
        statistics.timestamp = GST_BUFFER_PTS(frame.buffer);
        statistics.motion_index.reset();
        // Batch has warm_up 4 and behind 2: in a sequence from index 0 the fifth frame, index 4,
        // is the first with a motion_index, 2. Until then it stays empty and measure_frame returns
        // at once.
        if (frames_in_sequence_ > lag.warm_up) {
            statistics.motion_index = index_ - lag.behind;
        }
        measure_frame(engine_, mode_, statistics);
    }
    // Advances with messages off too, so an index still numbers the processed frames.
    ++index_;
    return true;
}

bool FlowSession::process_dense(const ElementConfig& config,
                                const FrameDescriptor& frame,
                                FrameStatistics& statistics,
                                const char*& error) {
    statistics.dense.reset();
    if (config.flow != Flow::dense) {
        // Makes the next dense frame start new pairs; dense_ and its buffers stay for it.
        last_dense_ = false;
        return true;
    }
    if (!dense_sized_) {
        try {
            if (!dense_) {
                dense_.emplace();
            }
            // Widened before multiplying, as the product may not fit in 32 bits.
            const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            dense_magnitude_.assign(count, 0.0f);
            dense_valid_.assign(count, 255);
        } catch (const std::bad_alloc&) {
            error = "memory for the dense flow's images runs out";
            return false;
        }
        DenseFlowOptions options;
        options.threads = threads_;
        if (!dense_->configure(width_, height_, options)) {
            error = "the dense flow cannot take frames of this size (or memory for its images runs out)";
            return false;
        }
        // Set last, so that a failure above is tried again at the next frame.
        dense_sized_ = true;
    } else if (!last_dense_) {
        // Turned on mid-stream: the frame before was not pushed, this one starts the pairs.
        dense_->reset();
    }
    last_dense_ = true;
    if (!dense_->push(frame)) {
        error = "the dense flow refused a frame of the negotiated size";
        return false;
    }
    // The first frame of a sequence is a success without vectors, and its message has no dense_
    // fields.
    if (!dense_->has_flow()) {
        return true;
    }
    const ImageView<const float> u = dense_->u();
    const ImageView<const float> v = dense_->v();
    const std::size_t count = u.pixel_count();
    // As dravix-flow's dense pictures and records have them: the magnitude per pixel in floats, the
    // means summed in doubles in row order.
    double sum_u = 0.0;
    double sum_v = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // A u of 3 and a v of 4 give 5. Filled with messages off too, since pictures() needs it.
        dense_magnitude_[i] = std::sqrt(u.data[i] * u.data[i] + v.data[i] * v.data[i]);
        sum_u += static_cast<double>(u.data[i]);
        sum_v += static_cast<double>(v.data[i]);
    }
    if (config.post_messages) {
        FrameStatistics::Dense& dense = statistics.dense.emplace();
        dense.mean = {sum_u / static_cast<double>(count), sum_v / static_cast<double>(count)};
        // A singular fit keeps the means, but statistics_structure leaves out the six parameters.
        dense.singular = !dense_->fit_affine(dense.affine);
    }
    return true;
}

// Call only after a successful process(): dense_ must hold a value when last_dense_ is set. The
// dense images are views, not copies, so they last only until the next frame or stop().
PictureImages FlowSession::pictures() const {
    if (!last_dense_) {
        return engine_images(engine_);
    }
    PictureImages images;
    images.dense = true;
    images.has_flow = dense_->has_flow();
    // Before the first pair only the two flags are set, so a user must check has_flow before the
    // views.
    if (images.has_flow) {
        images.u = dense_->u();
        images.v = dense_->v();
        images.confidence = dense_->confidence();
        images.magnitude = {width_, height_, dense_magnitude_.data()};
        images.valid = {width_, height_, dense_valid_.data()};
    }
    return images;
}

} // namespace dravix::gst
