#include "engine_run.h"

#include <dravix/frame.h>
#include <dravix/media/error.h>

#include <string>

namespace dravix::flow {

EngineRun::EngineRun(const Options& options, std::int32_t width, std::int32_t height)
    : width_(width), height_(height) {
    const Settings settings{
        options.minvalidtimederiv, options.minvalidgrad, options.minvalidflowmag, options.timesmoothdecay};
    // The options passed the settings' rules when they were parsed.
    if (!engine_.configure(width, height, options.mode, options.filter, settings)) {
        throw media::Error("the engine cannot take frames of " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels (at most " + std::to_string(max_image_pixels) +
                           ", and memory for its images)");
    }
}

void EngineRun::process(const media::GrayFrame& frame) {
    // The sources hand out frames of one size only, so the engine cannot refuse one.
    engine_.process_frame(describe_frame(width_, height_, width_, frame.pixels.data()));
}

} // namespace dravix::flow
