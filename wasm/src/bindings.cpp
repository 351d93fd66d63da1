// The module's C++ face, registered with embind under names that start with an underscore: the
// JavaScript layer (flow_engine.js) builds the public API on them, checks every argument and throws
// the errors, so that no JavaScript exception ever unwinds through C++ frames. The images come from the
// image table, so a new served image needs nothing here. The dense flow is _DenseFlowCore
// (wasm_dense_flow.h), under DenseFlow and denseFlow in flow_engine.js.
#include "engine_options.h"
#include "wasm_dense_flow.h"
#include "wasm_engine.h"

#include <dravix/dense_flow.h>
#include <dravix/images.h>
#include <dravix/modes.h>
#include <dravix/settings.h>
#include <dravix/statistics.h>
#include <dravix/version.h>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

namespace dravix::wasm {

namespace {

using emscripten::val;

const char* element_name(ElementType element) {
    switch (element) {
    case ElementType::u8:
        return "u8";
    case ElementType::s16:
        return "s16";
    case ElementType::f32:
        break;
    }
    return "f32";
}

// The engine's tables as plain objects: the images (every row, with whether it is served), the mode
// and filter names, the statistics with the names of the modes that serve each and their refusals,
// the defaults, the settings' names and the singular fit's message.
val tables() {
    val result = val::object();
    val images = val::array();
    for (const ImageInfo& info : image_table) {
        val row = val::object();
        row.set("name", std::string(info.name));
        row.set("element", std::string(element_name(info.element)));
        row.set("served", info.served);
        images.call<void>("push", row);
    }
    result.set("images", images);
    val modes = val::array();
    for (const ComputationModeInfo& info : computation_mode_table) {
        modes.call<void>("push", std::string(info.name));
    }
    result.set("modes", modes);
    // The served images each mode's steps write (the rest stay as configured).
    val written = val::object();
    for (const ComputationModeInfo& mode : computation_mode_table) {
        val names = val::array();
        for (const ImageInfo& info : image_table) {
            if (info.served && runs(steps_of(mode.mode), info.step)) {
                names.call<void>("push", std::string(info.name));
            }
        }
        written.set(std::string(mode.name), names);
    }
    result.set("written", written);
    val filters = val::array();
    for (const TemporalFilterInfo& info : temporal_filter_table) {
        filters.call<void>("push", std::string(info.name));
    }
    result.set("filters", filters);
    val statistics = val::array();
    for (const StatisticInfo& info : statistics_table) {
        val row = val::object();
        row.set("name", std::string(info.name));
        val serving = val::array();
        for (const ComputationModeInfo& mode : computation_mode_table) {
            if (serves(mode.mode, info.statistic)) {
                serving.call<void>("push", std::string(mode.name));
            }
        }
        row.set("modes", serving);
        row.set("refusal", std::string(info.refusal));
        statistics.call<void>("push", row);
    }
    result.set("statistics", statistics);
    // The engine's defaults; the settings' names in the order of settings_table, the order in which
    // the JavaScript layer passes their values.
    const EngineOptions defaults;
    val settings = val::object();
    settings.set("mode", std::string(name_of(defaults.mode)));
    settings.set("temporal", std::string(name_of(defaults.filter)));
    val setting_names = val::array();
    for (const SettingInfo& info : settings_table) {
        setting_names.call<void>("push", std::string(info.name));
        settings.set(std::string(info.name), static_cast<double>(defaults.settings.*info.member));
    }
    result.set("defaults", settings);
    result.set("settings", setting_names);
    result.set("singular", std::string(affine_model_undetermined));
    result.set("version", std::string(DRAVIX_VERSION_STRING));
    result.set("maxImagePixels", static_cast<double>(max_image_pixels));
    const DenseFlowOptions dense;
    val dense_defaults = val::object();
    dense_defaults.set("finestLevel", dense.finest_level);
    dense_defaults.set("patchStride", dense.patch_stride);
    dense_defaults.set("iterations", dense.iterations);
    dense_defaults.set("smoothing", dense.smoothing);
    result.set("denseDefaults", dense_defaults);
    return result;
}

std::string options_refusal(const std::string& mode, const std::string& temporal, const val& settings) {
    EngineOptions options;
    return checked_options(mode, temporal, setting_values(settings), options);
}

} // namespace

EMSCRIPTEN_BINDINGS(dravix) {
    using namespace emscripten;
    function("_tables", &tables);
    function("_optionsRefusal", &options_refusal);
    function("_sizeRefusal", &checked_size);
    function("_colourWheel", &colour_wheel);
    class_<WasmEngine>("_FlowEngineCore")
        .constructor<std::int32_t, std::int32_t, std::string, std::string, val>()
        .function("configured", &WasmEngine::configured)
        .function("framecount", &WasmEngine::framecount)
        .function("frameBuffer", &WasmEngine::frame_buffer)
        .function("process", &WasmEngine::process)
        .function("imageView", &WasmEngine::image_view)
        .function("imageDigest", &WasmEngine::image_digest)
        .function("flowMean", &WasmEngine::flow_mean)
        .function("flowVariance", &WasmEngine::flow_variance)
        .function("spatialMean", &WasmEngine::spatial_mean)
        .function("spatialVariance", &WasmEngine::spatial_variance)
        .function("energyStatistics", &WasmEngine::energy_statistics)
        .function("fitAffine", &WasmEngine::fit_affine)
        .function("validPixelCount", &WasmEngine::valid_pixel_count)
        .function("flowScale", &WasmEngine::flow_scale)
        .function("flowColours", &WasmEngine::flow_colours)
        .function("setting", &WasmEngine::setting);
    function("_denseOptionsRefusal", &dense_options_refusal);
    class_<WasmDenseFlow>("_DenseFlowCore")
        .constructor<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>()
        .function("configured", &WasmDenseFlow::configured)
        .function("error", &WasmDenseFlow::error)
        .function("frameBuffer", &WasmDenseFlow::frame_buffer)
        .function("compute", &WasmDenseFlow::compute)
        .function("push", &WasmDenseFlow::push)
        .function("reset", &WasmDenseFlow::reset)
        .function("hasFlow", &WasmDenseFlow::has_flow)
        .function("imageView", &WasmDenseFlow::image_view)
        .function("imageDigest", &WasmDenseFlow::image_digest)
        .function("fitAffine", &WasmDenseFlow::fit_affine)
        .function("flowScale", &WasmDenseFlow::flow_scale)
        .function("flowColours", &WasmDenseFlow::flow_colours);
}

} // namespace dravix::wasm
