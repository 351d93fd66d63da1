#include "engine_run.h"

#include "frame_padding.h"

#include <dravix/frame.h>
#include <dravix/media/error.h>

#include <string>

namespace dravix::flow {

EngineRun::EngineRun(const Options& options, std::int32_t width, std::int32_t height)
    : width_(width), height_(height), padded_width_(driver::padded_width(width)) {
    const Settings settings{
        options.minvalidtimederiv, options.minvalidgrad, options.minvalidflowmag, options.timesmoothdecay};
    // The options passed the settings' rules when they were parsed.
    if (padded_width_ == 0 ||
        !engine_.configure(padded_width_, height, options.mode, options.filter, settings)) {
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
}

} // namespace dravix::flow
