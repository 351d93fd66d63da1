// Region statistics and the affine motion model through IDravix: each method checks the state and
// whether the computation mode serves it (the engine's statistics table, dravix/statistics.h), runs one
// engine operation and returns its numbers as a new array of doubles. The images go to the engine
// through its read-only views, which leave in place the sums the latest frame accumulated for these
// very statistics.
#include "dravix_object.h"

#include "error_info.h"
#include "messages.h"
#include "result_array.h"

#include <array>
#include <cstddef>
#include <utility>

namespace dravix {

namespace {

// `values` as a new one-dimensional VT_R8 array with lower bound 1, in `result`.
template <std::size_t count>
HRESULT return_values(const std::array<double, count>& values, VARIANT* result) {
    SAFEARRAYBOUND bounds = {static_cast<ULONG>(count), 1};
    return return_new_array(VT_R8, {&bounds, 1}, values.data(), sizeof values, result);
}

} // namespace

HRESULT DravixObject::check_statistics(Statistic statistic, const VARIANT* result) {
    // In this order: a missing engine beats a refused mode, and both beat a null pointer.
    if (!created_) {
        return refuse(messages::not_allocated, E_FAIL);
    }
    if (!serves(static_cast<ComputationMode>(computation_mode_->engine_value), statistic)) {
        return refuse(info_of(statistic).refusal, E_FAIL);
    }
    if (result == nullptr) {
        return refuse(messages::internal_pointer_error, E_POINTER);
    }
    return S_OK;
}

HRESULT DravixObject::adjust_affine_model(VARIANT* params) {
    const HRESULT hr = check_statistics(Statistic::affine_model, params);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<float, 6> fitted{};
    // A singular system has no solution; what the solver leaves behind is no model.
    if (!engine_.fit_affine_model(fitted)) {
        return refuse(messages::affine_model_undetermined, E_FAIL);
    }
    std::array<double, 6> widened{};
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        widened[i] = fitted[i];
    }
    return return_values(widened, params);
}

HRESULT DravixObject::get_flow_mean(VARIANT* mean) {
    const HRESULT hr = check_statistics(Statistic::flow_mean, mean);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<double, 2> values{};
    engine_.flow_mean(engine_.horzflow(), engine_.vertflow(), values[0], values[1]);
    return return_values(values, mean);
}

HRESULT DravixObject::get_flow_var(VARIANT* var) {
    const HRESULT hr = check_statistics(Statistic::flow_variance, var);
    if (FAILED(hr)) {
        return hr;
    }
    // Uses the count and means of the last get_flow_mean, as the engine keeps them.
    std::array<double, 2> values{};
    engine_.flow_variance(engine_.horzflow(), engine_.vertflow(), values[0], values[1]);
    return return_values(values, var);
}

HRESULT DravixObject::get_spatial_mean(VARIANT* mean) {
    const HRESULT hr = check_statistics(Statistic::spatial_mean, mean);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<double, 2> values{};
    engine_.spatial_mean(engine_.flowmagnitude(), values[0], values[1]);
    return return_values(values, mean);
}

HRESULT DravixObject::get_spatial_var(VARIANT* var) {
    const HRESULT hr = check_statistics(Statistic::spatial_variance, var);
    if (FAILED(hr)) {
        return hr;
    }
    // Uses the mass of the last get_spatial_mean, as the engine keeps it.
    std::array<double, 2> values{};
    engine_.spatial_variance(engine_.flowmagnitude(), values[0], values[1]);
    return return_values(values, var);
}

HRESULT DravixObject::get_energy_statistics(VARIANT* stats) {
    const HRESULT hr = check_statistics(Statistic::energy_statistics, stats);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<double, 6> values{};
    engine_.energy_statistics(values);
    return return_values(values, stats);
}

} // namespace dravix
