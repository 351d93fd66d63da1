#include "engine_run.h"

#include "frame_padding.h"

#include <dravix/frame.h>
#include <dravix/media/error.h>

#include <algorithm>
#include <string>

namespace dravix::flow {

EngineRun::EngineRun(const Options& options, std::int32_t width, std::int32_t height)
    : mode_(options.mode), width_(width), height_(height), padded_width_(driver::padded_width(width)) {
    engine_.minvalidtimederiv = options.minvalidtimederiv;
    engine_.minvalidgrad = options.minvalidgrad;
    engine_.minvalidflowmag = options.minvalidflowmag;
    engine_.timesmoothdecay = options.timesmoothdecay;
    if (padded_width_ == 0 || !engine_.configure(padded_width_, height, options.mode, options.filter)) {
        throw media::Error("the engine cannot take frames of " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels (at most " + std::to_string(max_image_pixels) +
                           " once padded to a multiple of 4 columns, and memory for its images)");
    }
    if (padded_width_ != width_) {
        padded_.resize(static_cast<std::size_t>(padded_width_) * static_cast<std::size_t>(height_));
    }
}

void EngineRun::process(const media::GrayFrame& frame) {
    const std::uint8_t* pixels = frame.pixels.data();
    if (padded_width_ != width_) {
        driver::pad_rows(pixels, width_, height_, padded_.data());
        pixels = padded_.data();
    }
    // The sources hand out frames of one size only, so the engine cannot refuse one.
    engine_.process_frame(describe_frame(padded_width_, height_, padded_width_, pixels));
    ++frames_;
}

template <typename T>
ImageView<const T> EngineRun::cropped(ImageView<const T> image, Crop<T>& crop) {
    if (padded_width_ == width_ || image.empty()) {
        return image;
    }
    if (crop.frame != frames_) {
        crop.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        for (std::int32_t y = 0; y < height_; ++y) {
            std::copy_n(image.row(y),
                        width_,
                        crop.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_));
        }
        crop.frame = frames_;
    }
    return {width_, height_, crop.pixels.data()};
}

ImageView<const float> EngineRun::horzflow() {
    return cropped(engine_.horzflow(), horzflow_);
}

ImageView<const float> EngineRun::vertflow() {
    return cropped(engine_.vertflow(), vertflow_);
}

ImageView<const float> EngineRun::flowmagnitude() {
    return cropped(engine_.flowmagnitude(), flowmagnitude_);
}

ImageView<const std::uint8_t> EngineRun::validdatamask() {
    return cropped(engine_.validdatamask(), validdatamask_);
}

} // namespace dravix::flow
