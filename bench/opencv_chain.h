// The same per-frame work as the engine, written the way an OpenCV user would: one library call per
// image operation, plain loops for the float steps. A speed baseline only; its rounding differs.
#pragma once

#include <dravix/modes.h>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace dravix::bench {

class OpenCvChain {
  public:
    OpenCvChain(std::int32_t columns, std::int32_t lines, TemporalFilter filter, ComputationMode mode);
    void process(const std::uint8_t* frame);

  private:
    void temporal_recursive();
    void temporal_batch();

    std::int32_t columns_;
    std::int32_t lines_;
    TemporalFilter filter_;
    std::int32_t flags_;
    std::int64_t framecount_ = 0;
    cv::Mat smooth_kernel_, deriv_kernel_, unit_kernel_;
    cv::Mat gray16s_, spacesmooth_, timesmooth_, prevtimesmooth_, horzderiv_, vertderiv_, timederiv_;
    std::array<cv::Mat, 5> framering_;
    cv::Mat squaredtimederiv_, horzvertderiv_, horztimederiv_, verttimederiv_, squaredhorzderiv_,
        squaredvertderiv_;
    cv::Mat squaredgradient_, scaledsquaredtimederiv_, flowmagmargin_, gradmask_, timederivmask_,
        validdatamask_;
    cv::Mat flowmagnitude_, horzflow_, vertflow_;
};

} // namespace dravix::bench
