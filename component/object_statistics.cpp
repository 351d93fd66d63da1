// Region statistics and the affine motion model through IDravix: each method checks the state and the
// computation mode, runs one engine operation and returns its numbers as a new array of doubles. The
// images go to the engine through its const views: a writable view would tell it that the image may
// have changed, and it would drop the sums the latest frame accumulated for these very statistics.
#include "dravix_object.h"

#include "error_info.h"
#include "messages.h"
#include "result_array.h"

#include <array>
#include <cstddef>
#include <utility>

namespace dravix {

namespace {

// The computation modes each method serves, by name, compared exactly with the object's mode. A mode
// that does not run the steps a method reads is refused with the method's own message.
constexpr const wchar_t* affine_model_modes[] = {
    L"changedetection",
    L"crossproducts",
    L"squaredgradient",
    L"flowvalidation",
    L"flowmagnitude",
    L"dravix",
    L"all",
};
constexpr const wchar_t* flow_mean_modes[] = {L"dravix", L"all"};
constexpr const wchar_t* flow_variance_modes[] = {L"dravix", L"all"};
constexpr const wchar_t* spatial_mean_modes[] = {L"flowmagnitude", L"all"};
constexpr const wchar_t* spatial_variance_modes[] = {L"flowmagnitude", L"all"};
constexpr const wchar_t* energy_statistics_modes[] = {
    L"changedetection",
    L"flowvalidation",
    L"flowmagnitude",
    L"dravix",
    L"all",
};

// `values` as a new one-dimensional VT_R8 array with lower bound 1, in `result`.
template <std::size_t count>
HRESULT return_values(const std::array<double, count>& values, VARIANT* result) {
    SAFEARRAYBOUND bounds = {static_cast<ULONG>(count), 1};
    return return_new_array(VT_R8, {&bounds, 1}, values.data(), sizeof values, result);
}

} // namespace

HRESULT DravixObject::check_statistics(std::span<const wchar_t* const> modes,
                                       const char* mode_refusal,
                                       const VARIANT* result) {
    // In this order: a missing engine beats a refused mode, and both beat a null pointer.
    if (!created_) {
        return refuse(messages::not_allocated, E_FAIL);
    }
    if (!is_one_of(modes, computation_mode_)) {
        return refuse(mode_refusal, E_FAIL);
    }
    if (result == nullptr) {
        return refuse(messages::internal_pointer_error, E_POINTER);
    }
    return S_OK;
}

HRESULT DravixObject::adjust_affine_model(VARIANT* params) {
    const HRESULT hr = check_statistics(affine_model_modes, messages::mode_refuses_affine_model, params);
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
    const HRESULT hr = check_statistics(flow_mean_modes, messages::mode_refuses_flow_mean, mean);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<double, 2> values{};
    engine_.flow_mean(
        std::as_const(engine_).horzflow(), std::as_const(engine_).vertflow(), values[0], values[1]);
    return return_values(values, mean);
}

HRESULT DravixObject::get_flow_var(VARIANT* var) {
    const HRESULT hr = check_statistics(flow_variance_modes, messages::mode_refuses_flow_variance, var);
    if (FAILED(hr)) {
        return hr;
    }
    // Uses the count and means of the last get_flow_mean, as the engine keeps them.
    std::array<double, 2> values{};
    engine_.flow_variance(
        std::as_const(engine_).horzflow(), std::as_const(engine_).vertflow(), values[0], values[1]);
    return return_values(values, var);
}

HRESULT DravixObject::get_spatial_mean(VARIANT* mean) {
    const HRESULT hr = check_statistics(spatial_mean_modes, messages::mode_refuses_spatial_mean, mean);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<double, 2> values{};
    engine_.spatial_mean(std::as_const(engine_).flowmagnitude(), values[0], values[1]);
    return return_values(values, mean);
}

HRESULT DravixObject::get_spatial_var(VARIANT* var) {
    const HRESULT hr = check_statistics(spatial_variance_modes, messages::mode_refuses_spatial_variance, var);
    if (FAILED(hr)) {
        return hr;
    }
    // Uses the mass of the last get_spatial_mean, as the engine keeps it.
    std::array<double, 2> values{};
    engine_.spatial_variance(std::as_const(engine_).flowmagnitude(), values[0], values[1]);
    return return_values(values, var);
}

HRESULT DravixObject::get_energy_statistics(VARIANT* stats) {
    const HRESULT hr =
        check_statistics(energy_statistics_modes, messages::mode_refuses_energy_statistics, stats);
    if (FAILED(hr)) {
        return hr;
    }
    std::array<double, 6> values{};
    engine_.energy_statistics(values);
    return return_values(values, stats);
}

} // namespace dravix
