// FlowEngine, the public face: every operation hands the tuning values to the core when it reads them
// and forwards.
#include <dravix/flow_engine.h>

#include "engine_core.h"

namespace dravix {

FlowEngine::FlowEngine() : core_(std::make_unique<EngineCore>()) {}

FlowEngine::~FlowEngine() = default;

void FlowEngine::pass_settings() {
    core_->minvalidtimederiv = minvalidtimederiv;
    core_->minvalidgrad = minvalidgrad;
    core_->minvalidflowmag = minvalidflowmag;
    core_->timesmoothdecay = timesmoothdecay;
}

bool FlowEngine::configure(std::int32_t columns,
                           std::int32_t lines,
                           std::int32_t border_mode,
                           std::int32_t border_sides,
                           std::int32_t border_value,
                           std::int32_t timederivative_code,
                           std::int32_t computation_flags) {
    pass_settings();
    return core_->configure(
        columns, lines, border_mode, border_sides, border_value, timederivative_code, computation_flags);
}

bool FlowEngine::configure(std::int32_t columns,
                           std::int32_t lines,
                           ComputationMode mode,
                           TemporalFilter filter) {
    return configure(columns,
                     lines,
                     BORDER_REPLICATE,
                     BORDER_SIDE_ALL,
                     0,
                     static_cast<std::int32_t>(filter),
                     static_cast<std::int32_t>(mode));
}

bool FlowEngine::process_frame(const FrameDescriptor& frame) {
    pass_settings();
    return core_->process_frame(frame);
}

void FlowEngine::release_buffers() {
    core_->release_buffers();
}

bool FlowEngine::set_threads(std::int32_t threads) {
    return core_->set_threads(threads);
}

std::int32_t FlowEngine::threads() const {
    return core_->threads();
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
std::int32_t FlowEngine::timederivative_code() const {
    return core_->timederivative_code();
}
std::int32_t FlowEngine::computation_flags() const {
    return core_->computation_flags();
}
int FlowEngine::allocated_image_count() const {
    return core_->allocated_image_count();
}

ImageBlock FlowEngine::image_block(ImageId id) const {
    return core_->image_block(id);
}

ImageView<std::uint8_t> FlowEngine::writable(ImageView<const std::uint8_t> image) {
    return core_->writable(image);
}
ImageView<std::int16_t> FlowEngine::writable(ImageView<const std::int16_t> image) {
    return core_->writable(image);
}
ImageView<float> FlowEngine::writable(ImageView<const float> image) {
    return core_->writable(image);
}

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
