/*
 * Turns each incoming frame into a smoothed image and its horizontal, vertical and time
 * derivatives. Smoothing comes first, and its result feeds one of two temporal steps. The
 * recursive step carries its history in prevtimesmooth, the batch step in a ring of five images,
 * so frames must arrive in order of n from 1.
 */
#include "intake.h"

#include "imaging/imaging.h"
#include "kernels.h"

namespace dravix {

namespace {

void spatial_derivatives(ImageView<const std::int16_t> source, const DerivativeImages& derivatives) {
    imaging::convolve(source, derivatives.horzderiv, horzderivkernel);
    imaging::convolve(source, derivatives.vertderiv, vertderivkernel);
}

// n mod 5 for the frame counts the engine produces (n >= 1), never negative.
int ring_slot(std::int64_t value) {
    // The remainder in C++ takes the sign of the dividend, hence the added 5: -1 gives -1, then 4.
    return static_cast<int>(((value % 5) + 5) % 5);
}

} // namespace

void smooth_frame(const FrameDescriptor& frame,
                  ImageView<std::int16_t> gray16s,
                  ImageView<std::int16_t> spacesmooth) {
    imaging::widen(frame.pixels, frame.row_stride, gray16s);
    imaging::convolve_separable(gray16s, spacesmooth, horzsmoothkernel, vertsmoothkernel);
}

void recursive_time_step(std::int32_t n,
                         std::int32_t newweight,
                         std::int32_t oldweight,
                         ImageView<const std::int16_t> spacesmooth,
                         ImageView<std::int16_t> prevtimesmooth,
                         ImageView<std::int16_t> timesmooth,
                         const DerivativeImages& derivatives) {
    if (n == 1) {
        // The filter starts from the first frame.
        imaging::copy(spacesmooth, prevtimesmooth);
    }
    imaging::blend(spacesmooth, newweight, prevtimesmooth, oldweight, timesmooth);
    spatial_derivatives(timesmooth, derivatives);
    // This must precede the copy below, which replaces the previous output; afterwards the
    // difference would be zero.
    imaging::subtract(timesmooth, prevtimesmooth, derivatives.timederiv);
    imaging::copy(timesmooth, prevtimesmooth);
}

BatchWindow batch_window(std::int32_t n) {
    BatchWindow w;
    const std::int64_t count = n;
    w.frame_slot = ring_slot(count - 1);
    if (count < 5) {
        // During warm-up both blends in batch_time_step read slot 0 with the same weights, so the
        // time derivative comes out as zero.
        w.window.fill(0);
        w.derivative_slot = -1;
        return w;
    }
    for (int i = 0; i < 5; ++i) {
        // Oldest to newest: n = 7 gives slots 2, 3, 4, 0, 1, holding frames 3 to 7, with the
        // centre, frame 5, in slot 4.
        w.window[static_cast<std::size_t>(i)] = ring_slot(count + i - 5);
    }
    // Frame n - 2, the centre of the window.
    w.derivative_slot = ring_slot(count - 3);
    return w;
}

void batch_time_step(std::int32_t n,
                     ImageView<const std::int16_t> spacesmooth,
                     const std::array<ImageView<std::int16_t>, 5>& framering,
                     const DerivativeImages& derivatives) {
    const BatchWindow w = batch_window(n);
    // Stored before the blends, because from n = 5 on W[4] is this very slot.
    imaging::copy(spacesmooth, framering[static_cast<std::size_t>(w.frame_slot)]);

    if (w.derivative_slot < 0) {
        spatial_derivatives(spacesmooth, derivatives);
    } else {
        spatial_derivatives(framering[static_cast<std::size_t>(w.derivative_slot)], derivatives);
    }

    const auto slot = [&](int i) {
        return framering[static_cast<std::size_t>(w.window[static_cast<std::size_t>(i)])];
    };
    // 0.1133 F(n-4) + 0.8867 F(n-1), then the slot of F(n-4), which the next frame overwrites, takes
    // 0.1133 F(n) + 0.8867 F(n-3), and the difference is the time derivative.
    imaging::blend(slot(0), batch_outer_weight, slot(3), batch_inner_weight, derivatives.timederiv);
    imaging::blend(slot(4), batch_outer_weight, slot(1), batch_inner_weight, slot(0));
    imaging::subtract(derivatives.timederiv, slot(0), derivatives.timederiv);
}

} // namespace dravix
