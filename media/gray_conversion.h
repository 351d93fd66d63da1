// Decoded video pictures to 8-bit gray: the luma of YUV and gray formats (expanded to full range),
// the weighted colours of RGB and palette formats (gray_rules.h).
#pragma once

#include "ffmpeg_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dravix::media::detail {

class GrayConverter {
  public:
    // `frame` (of width x height) into `pixels` (resized to width * height). Returns "" or what went
    // wrong, for the caller to name the file and frame.
    std::string
    convert(const AVFrame& frame, std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& pixels);

  private:
    bool prepare_scaler(AVPixelFormat format,
                        AVPixelFormat target,
                        bool through_rgb,
                        bool full_range,
                        std::int32_t width,
                        std::int32_t height);

    ScalePtr scaler_;
    AVPixelFormat scaler_format_ = AV_PIX_FMT_NONE;
    bool scaler_full_range_ = false;
    std::vector<std::uint8_t> scratch_;
};

} // namespace dravix::media::detail
