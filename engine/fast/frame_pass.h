// One frame through the fast pipeline: the schedule of the row kernels over the frame's rows, and
// where each computed row goes. Frame row t is widened and smoothed along the row into a five-row
// ring; two rows later that ring gives row t-2 of spacesmooth, and the temporal step of that row fills
// the derivative-source and timederiv rings; two rows later again the output step computes
// everything else for row t-4 in registers. Every row goes straight into its image. With streaming
// stores, the images nothing reads back within the pass (all but the temporal state) get
// non-temporal stores of whole cache lines, so that they neither read memory before writing it nor
// push the temporal state out of the cache.
#pragma once

#include <dravix/frame.h>
#include "frame_sums.h"
#include "image.h"
#include "intake.h"
#include "row_buffers.h"
#include "row_kernels.h"

#include <array>
#include <cstdint>

namespace dravix::fast {

// The engine images one frame reads and writes.
struct FrameImages {
    ImageView<std::int16_t> gray16s, spacesmooth, timesmooth, prevtimesmooth;
    std::array<ImageView<std::int16_t>, 5> framering;
    ImageView<std::int16_t> horzderiv, vertderiv, timederiv, squaredtimederiv;
    ImageView<std::int16_t> horzvertderiv, horztimederiv, verttimederiv, squaredhorzderiv, squaredvertderiv;
    ImageView<std::int16_t> squaredgradient, scaledsquaredtimederiv, flowmagmargin;
    ImageView<std::uint8_t> timederivmask, gradmask, validdatamask;
    ImageView<float> flowmagnitude, horzflow, vertflow;
};

enum class Temporal { recursive, batch_warmup, batch };

// What stays fixed during one frame.
struct FramePlan {
    Temporal temporal = Temporal::recursive;
    bool first_frame = false; // recursive: the filter starts from this frame
    BatchWindow window;
    BlendWeights weights;     // newweight/oldweight, or the batch outer/inner weights
    bool stream_ring = false; // batch with streaming stores: the newest ring slot streams too
    CompareThresholds thresholds;
    std::int32_t steps = 0;
    int output_index = 0;
    bool streaming = false;
    // The sums the statistics asked for, begun for this frame, which take each output row as it is
    // made; null when none was asked for.
    FrameSums* sums = nullptr;
};

// Runs the frame. The images and the plan must describe one configured engine; nothing is allocated.
void run_frame_pass(const RowKernels& kernels,
                    const RowBuffers& rows,
                    const FrameImages& images,
                    const FrameDescriptor& frame,
                    const FramePlan& plan);

} // namespace dravix::fast
