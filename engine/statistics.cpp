// Placeholder until the region statistics land.
#include "flow_engine.h"

namespace dravix {

bool FlowEngine::flow_mean(ImageView<const float>, ImageView<const float>, double& mean_h, double& mean_v) {
    mean_h = mean_v = 0.0;
    return true;
}
bool FlowEngine::flow_variance(ImageView<const float>, ImageView<const float>, double& var_h, double& var_v) {
    var_h = var_v = 0.0;
    return true;
}
bool FlowEngine::spatial_mean(ImageView<const float>, double& cx, double& cy) {
    cx = cy = 0.0;
    return true;
}
bool FlowEngine::spatial_variance(ImageView<const float>, double& sx, double& sy) {
    sx = sy = 0.0;
    return true;
}
bool FlowEngine::energy_statistics(std::array<double, 6>& stats) {
    stats.fill(0.0);
    return true;
}
bool FlowEngine::fit_affine_model(std::array<float, 6>& params) {
    params.fill(0.0f);
    return true;
}

} // namespace dravix
