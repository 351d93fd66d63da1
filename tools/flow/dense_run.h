// The dense 2-D flow as the tool computes it with --flow dense: each frame the engine takes pushed in
// turn, so that from the second on the flow is the one from the frame taken before (--start, --step
// and --frames choose the frames). Sized once before the first frame: nothing allocated per frame.
#pragma once

#include "frame_record.h"

#include <dravix/dense_flow.h>
#include <dravix/media/frame_source.h>

#include <cstdint>

namespace dravix::flow {

class DenseRun {
  public:
    // Sizes the estimator for frames of width x height, each pair computed on `threads` threads
    // (--engine-threads: the same flow whatever the number). Throws media::Error when it cannot be.
    DenseRun(std::int32_t width, std::int32_t height, std::int32_t threads);

    // Takes the next frame (of the configured size).
    void process(const media::GrayFrame& frame);

    // From the second frame on: the flow from the frame before to the last one.
    bool has_flow() const { return flow_.has_flow(); }
    const DenseFlow& flow() const { return flow_; }

    // The flow's mean and affine model; none before the second frame.
    std::optional<DenseMeasure> measure();

  private:
    DenseFlow flow_;
    std::int32_t width_;
    std::int32_t height_;
};

// The mean of a dense flow image over every pixel, summed in row order.
double dense_mean(ImageView<const float> image);

} // namespace dravix::flow
