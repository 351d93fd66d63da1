// The intake step of the pipeline: widening, spatial smoothing, the temporal filter and the three
// derivatives. Free functions on images, so that each stage can be run on images a caller prepares;
// the engine's pipeline calls the same functions.
#pragma once

#include <dravix/frame.h>
#include "image.h"

#include <array>
#include <cstdint>

namespace dravix {

// The derivative images every later step reads.
struct DerivativeImages {
    ImageView<std::int16_t> horzderiv;
    ImageView<std::int16_t> vertderiv;
    ImageView<std::int16_t> timederiv;
};

// Widens the frame into gray16s, then smooths it into spacesmooth (rows, then columns). The frame
// must have the images' size; its rows are frame.row_stride bytes apart.
void smooth_frame(const FrameDescriptor& frame,
                  ImageView<std::int16_t> gray16s,
                  ImageView<std::int16_t> spacesmooth);

// The recursive filter for frame n (n = 1 seeds it): timesmooth = spacesmooth x newweight +
// prevtimesmooth x oldweight (on the 65535 scale); the spatial derivatives of timesmooth;
// timederiv = timesmooth - prevtimesmooth; then prevtimesmooth takes timesmooth.
void recursive_time_step(std::int32_t n,
                         std::int32_t newweight,
                         std::int32_t oldweight,
                         ImageView<const std::int16_t> spacesmooth,
                         ImageView<std::int16_t> prevtimesmooth,
                         ImageView<std::int16_t> timesmooth,
                         const DerivativeImages& derivatives);

// Where frame n of the batch method goes and what it reads, as ring slot numbers.
struct BatchWindow {
    int frame_slot = 0;          // (n - 1) mod 5: the slot that takes frame n
    std::array<int, 5> window{}; // W[0] .. W[4]; all slot 0 during warm-up (n < 5)
    int derivative_slot = -1;    // the slot the spatial derivatives read; -1: spacesmooth (warm-up)
};
BatchWindow batch_window(std::int32_t n);

// The five-frame window for frame n >= 1: stores spacesmooth in the ring, takes the spatial derivatives
// of the window's centre (of spacesmooth during warm-up) and the time derivative
// 0.1133 W[0] + 0.8867 W[3] - 0.1133 W[4] - 0.8867 W[1], overwriting the slot of W[0] on the way.
void batch_time_step(std::int32_t n,
                     ImageView<const std::int16_t> spacesmooth,
                     const std::array<ImageView<std::int16_t>, 5>& framering,
                     const DerivativeImages& derivatives);

} // namespace dravix
