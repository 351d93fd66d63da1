/*
 * Computes optical flow from one 8-bit frame at a time with OpenCV calls, on matrices the
 * constructor allocates. process smooths the frame in space, lets one of the two temporal
 * functions fill the three derivative images, then runs the stages that the bits of flags_ select:
 * products, gradient, validity mask, magnitude and flow. Later stages read what earlier ones
 * wrote, so a bit needs the bits it builds on. The recursive filter carries its last smoothed
 * image from call to call and the batch filter a ring of five, so frames must arrive in order.
 */
#include "opencv_chain.h"

#include "engine_peer.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>

namespace dravix::bench {

OpenCvChain::OpenCvChain(std::int32_t columns,
                         std::int32_t lines,
                         TemporalFilter filter,
                         ComputationMode mode)
    : columns_(columns), lines_(lines), filter_(filter),
      flags_(close_computation_flags(static_cast<std::int32_t>(mode))) {
    // The taps add up to 256, so a flat area keeps its value.
    smooth_kernel_ = (cv::Mat_<float>(1, 5) << 31, 60, 74, 60, 31) / 256.0f;
    // OpenCV correlates; the engine's taps meet the pixel at offset 2 - j, so the kernel is reversed.
    deriv_kernel_ = (cv::Mat_<float>(1, 5) << 29, -227, 0, 227, -29) / 256.0f;
    unit_kernel_ = (cv::Mat_<float>(1, 1) << 1.0f);
    const cv::Size size(columns_, lines_);
    for (cv::Mat* m : {&gray16s_,
                       &spacesmooth_,
                       &timesmooth_,
                       &prevtimesmooth_,
                       &horzderiv_,
                       &vertderiv_,
                       &timederiv_,
                       &squaredtimederiv_,
                       &horzvertderiv_,
                       &horztimederiv_,
                       &verttimederiv_,
                       &squaredhorzderiv_,
                       &squaredvertderiv_,
                       &squaredgradient_,
                       &scaledsquaredtimederiv_,
                       &flowmagmargin_}) {
        // create leaves the pixels unset, so an image means nothing until its stage has run.
        m->create(size, CV_16S);
    }
    for (cv::Mat& slot : framering_) {
        slot.create(size, CV_16S);
    }
    for (cv::Mat* m : {&gradmask_, &timederivmask_, &validdatamask_}) {
        m->create(size, CV_8U);
    }
    for (cv::Mat* m : {&flowmagnitude_, &horzflow_, &vertflow_}) {
        m->create(size, CV_32F);
    }
}

void OpenCvChain::temporal_recursive() {
    // The first frame serves as its own past, so its time derivative comes out zero.
    if (framecount_ == 1) {
        spacesmooth_.copyTo(prevtimesmooth_);
    }
    cv::addWeighted(spacesmooth_, 0.5, prevtimesmooth_, 0.5, 0.0, timesmooth_, CV_16S);
    cv::sepFilter2D(timesmooth_,
                    horzderiv_,
                    CV_16S,
                    deriv_kernel_,
                    unit_kernel_,
                    cv::Point(-1, -1),
                    0,
                    cv::BORDER_REPLICATE);
    cv::sepFilter2D(timesmooth_,
                    vertderiv_,
                    CV_16S,
                    unit_kernel_,
                    deriv_kernel_,
                    cv::Point(-1, -1),
                    0,
                    cv::BORDER_REPLICATE);
    // The subtraction needs the old image, so the copy follows it. With 100 before and 120 now,
    // timesmooth_ is 110, the derivative is 10, and 110 is kept for the next frame.
    cv::subtract(timesmooth_, prevtimesmooth_, timederiv_);
    timesmooth_.copyTo(prevtimesmooth_);
}

void OpenCvChain::temporal_batch() {
    const std::int64_t n = framecount_;
    spacesmooth_.copyTo(framering_[static_cast<std::size_t>((n - 1) % 5)]);
    std::array<cv::Mat*, 5> w{};
    const cv::Mat* source = &spacesmooth_;
    for (std::size_t i = 0; i < 5; ++i) {
        // From the fifth frame on, w runs from the oldest frame to the newest: at n = 7 it takes
        // slots 2, 3, 4, 0, 1, which hold frames 3 to 7. Before that, every entry is the first
        // frame and the time derivative is zero.
        w[i] = n < 5 ? &framering_[0]
                     : &framering_[static_cast<std::size_t>((n + static_cast<std::int64_t>(i) - 5) % 5)];
    }
    if (n >= 5) {
        // This is w[2], the middle frame, so that the space derivatives belong to the moment the
        // time derivative is centred on.
        source = &framering_[static_cast<std::size_t>((n - 3) % 5)];
    }
    cv::sepFilter2D(
        *source, horzderiv_, CV_16S, deriv_kernel_, unit_kernel_, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::sepFilter2D(
        *source, vertderiv_, CV_16S, unit_kernel_, deriv_kernel_, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::addWeighted(*w[0], 0.1133, *w[3], 0.8867, 0.0, timederiv_, CV_16S);
    // w[0] doubles as scratch space: from the fifth frame on, its slot is the one the next frame
    // overwrites. Earlier, both operands are slot 0 itself and the weights add up to 1, so the
    // first frame survives.
    cv::addWeighted(*w[4], 0.1133, *w[1], 0.8867, 0.0, *w[0], CV_16S);
    cv::subtract(timederiv_, *w[0], timederiv_);
}

void OpenCvChain::process(const std::uint8_t* frame) {
    ++framecount_;
    // Wraps the caller's bytes without a copy, rows following each other with no padding; the
    // const_cast holds because gray is only read.
    const cv::Mat gray(lines_, columns_, CV_8U, const_cast<std::uint8_t*>(frame));
    gray.convertTo(gray16s_, CV_16S);
    cv::sepFilter2D(gray16s_,
                    spacesmooth_,
                    CV_16S,
                    smooth_kernel_,
                    smooth_kernel_,
                    cv::Point(-1, -1),
                    0,
                    cv::BORDER_REPLICATE);
    if (filter_ == TemporalFilter::recursive) {
        temporal_recursive();
    } else {
        temporal_batch();
    }
    if ((flags_ & 0x02) != 0) {
        // 16-bit products saturate at 32767: a derivative of 181 still gives 32761, one of 182 is
        // clipped.
        cv::multiply(timederiv_, timederiv_, squaredtimederiv_);
    }
    if ((flags_ & 0x04) != 0) {
        cv::multiply(horzderiv_, vertderiv_, horzvertderiv_);
        cv::multiply(timederiv_, horzderiv_, horztimederiv_);
        cv::multiply(timederiv_, vertderiv_, verttimederiv_);
        cv::multiply(horzderiv_, horzderiv_, squaredhorzderiv_);
        cv::multiply(vertderiv_, vertderiv_, squaredvertderiv_);
    }
    if ((flags_ & 0x08) != 0) {
        cv::add(squaredhorzderiv_, squaredvertderiv_, squaredgradient_);
    }
    if ((flags_ & 0x10) != 0) {
        cv::multiply(squaredtimederiv_, cv::Scalar(99), scaledsquaredtimederiv_);
        // A time derivative of 3 gives 9 * 99 = 891, so the margin admits squared gradients up to
        // 891, while the gradient test asks for at least 100.
        cv::subtract(scaledsquaredtimederiv_, squaredgradient_, flowmagmargin_);
        cv::compare(squaredtimederiv_, cv::Scalar(4), timederivmask_, cv::CMP_GE);
        cv::compare(squaredgradient_, cv::Scalar(100), gradmask_, cv::CMP_GE);
        cv::compare(flowmagmargin_, cv::Scalar(0), validdatamask_, cv::CMP_GE);
        cv::bitwise_and(timederivmask_, validdatamask_, validdatamask_);
        cv::bitwise_and(gradmask_, validdatamask_, validdatamask_);
    }
    const std::size_t count = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(lines_);
    // create allocates a 2-D matrix as one continuous block, so a flat index reaches every pixel.
    const std::uint8_t* valid = validdatamask_.ptr<std::uint8_t>();
    const std::int16_t* sg = squaredgradient_.ptr<std::int16_t>();
    if ((flags_ & 0x20) != 0) {
        const std::int16_t* it = timederiv_.ptr<std::int16_t>();
        float* mag = flowmagnitude_.ptr<float>();
        for (std::size_t i = 0; i < count; ++i) {
            // A time derivative of 5 with space derivatives 10 and 0 gives 5 / sqrt(100) = 0.5.
            mag[i] = valid[i] != 0 && sg[i] != 0
                         ? static_cast<float>(std::abs(it[i]) / std::sqrt(double(sg[i])))
                         : 0.0f;
        }
    }
    if ((flags_ & 0x40) != 0) {
        const std::int16_t* ht = horztimederiv_.ptr<std::int16_t>();
        const std::int16_t* vt = verttimederiv_.ptr<std::int16_t>();
        float* hf = horzflow_.ptr<float>();
        float* vf = vertflow_.ptr<float>();
        for (std::size_t i = 0; i < count; ++i) {
            const bool ok = valid[i] != 0 && sg[i] != 0;
            // For that same pixel horztimederiv_ is 50, so the horizontal flow is -(50 / 100) =
            // -0.5: where the image brightens, the flow points against the gradient.
            hf[i] = ok ? static_cast<float>(-(double(ht[i]) / double(sg[i]))) : 0.0f;
            vf[i] = ok ? static_cast<float>(-(double(vt[i]) / double(sg[i]))) : 0.0f;
        }
    }
}

} // namespace dravix::bench
