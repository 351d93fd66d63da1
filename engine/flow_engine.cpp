// FlowEngine, the public face: checks what callers pass (the settings' rules) and forwards to the core.
#include <dravix/flow_engine.h>

#include "engine_core.h"

namespace dravix {

// The core exists from construction on and is not replaced by any function below, so the
// forwarding calls use it without a null check.
FlowEngine::FlowEngine() : core_(std::make_unique<EngineCore>()) {}

// Defined here because unique_ptr can delete EngineCore only where the type is complete, and
// engine_core.h provides that.
FlowEngine::~FlowEngine() = default;

bool FlowEngine::configure(std::int32_t columns,
                           std::int32_t lines,
                           ComputationMode mode,
                           TemporalFilter filter,
                           const Settings& settings) {
    // Refused settings also release the buffers, so a failed call does not leave the images of an
    // earlier configuration in use. The core's own settings are not touched.
    if (refusal_of(settings)) {
        core_->release_buffers();
        return false;
    }
    // The settings go in first, so the core already has them when it configures itself for the new
    // size, mode and filter.
    core_->set_settings(settings);
    return core_->configure(columns, lines, mode, filter);
}

bool FlowEngine::set_settings(const Settings& settings) {
    // Unlike configure, a refusal here changes nothing: the old settings and the buffers both
    // stay.
    if (refusal_of(settings)) {
        return false;
    }
    core_->set_settings(settings);
    return true;
}

const Settings& FlowEngine::settings() const {
    return core_->settings();
}

// The frame is passed on unchecked, so accepting or rejecting it is up to the core, whose answer
// is returned as it is.
bool FlowEngine::process_frame(const FrameDescriptor& frame) {
    return core_->process_frame(frame);
}

void FlowEngine::release_buffers() {
    core_->release_buffers();
}

bool FlowEngine::configured() const {
    return core_->configured();
}

std::int32_t FlowEngine::columns() const {
    return core_->columns();
}
std::int32_t FlowEngine::lines() const {
    return core_->lines();
}
std::int32_t FlowEngine::framecount() const {
    return core_->framecount();
}
std::int32_t FlowEngine::newweight() const {
    return core_->newweight();
}
std::int32_t FlowEngine::oldweight() const {
    return core_->oldweight();
}
ComputationMode FlowEngine::mode() const {
    return core_->mode();
}
TemporalFilter FlowEngine::filter() const {
    return core_->filter();
}
int FlowEngine::allocated_image_count() const {
    return core_->allocated_image_count();
}

ImageBlock FlowEngine::image_block(ImageId id) const {
    return core_->image_block(id);
}

// The overloads are chosen by pixel type. They are not const, so a writable view cannot be
// obtained through a const engine.
ImageView<std::uint8_t> FlowEngine::writable(ImageView<const std::uint8_t> image) {
    return core_->writable(image);
}
ImageView<std::int16_t> FlowEngine::writable(ImageView<const std::int16_t> image) {
    return core_->writable(image);
}
ImageView<float> FlowEngine::writable(ImageView<const float> image) {
    return core_->writable(image);
}

// The results arrive through the references and success through the return value, so callers
// should test it before using them. The same holds for the statistics below that return bool.
bool FlowEngine::flow_mean(ImageView<const float> horz,
                           ImageView<const float> vert,
                           double& mean_h,
                           double& mean_v) {
    return core_->flow_mean(horz, vert, mean_h, mean_v);
}
bool FlowEngine::flow_variance(ImageView<const float> horz,
                               ImageView<const float> vert,
                               double& var_h,
                               double& var_v) {
    return core_->flow_variance(horz, vert, var_h, var_v);
}
bool FlowEngine::spatial_mean(ImageView<const float> magnitude, double& cx, double& cy) {
    return core_->spatial_mean(magnitude, cx, cy);
}
bool FlowEngine::spatial_variance(ImageView<const float> magnitude, double& sx, double& sy) {
    return core_->spatial_variance(magnitude, sx, sy);
}
bool FlowEngine::energy_statistics(std::array<double, 6>& stats) {
    return core_->energy_statistics(stats);
}
bool FlowEngine::fit_affine_model(std::array<float, 6>& params) {
    return core_->fit_affine_model(params);
}

// This and the next three getters are const and have no way to report failure, unlike the
// functions above.
double FlowEngine::valid_pixel_count() const {
    return core_->valid_pixel_count();
}
double FlowEngine::mean_horzflow() const {
    return core_->mean_horzflow();
}
double FlowEngine::mean_vertflow() const {
    return core_->mean_vertflow();
}
double FlowEngine::magnitude_mass() const {
    return core_->magnitude_mass();
}

} // namespace dravix
