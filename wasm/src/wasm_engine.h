// WasmEngine: the C++ side of dravix.FlowEngine in JavaScript. It owns one configured engine, the
// frame buffer a script copies each frame into, and the RGBA picture of the colour-coded flow. It
// refuses nothing itself: the module's JavaScript layer (flow_engine.js) checks every argument with
// the checks of engine_options.h and the tables before it calls in, and throws the errors.
#pragma once

#include "engine_options.h"

#include <dravix/flow_engine.h>
#include <dravix/images.h>

#include <emscripten/val.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dravix::wasm {

class WasmEngine {
  public:
    // Sizes and options that passed checked_size and checked_options; `configured()` says whether
    // they did and the images could be allocated.
    // `settings` is an array of numbers in the order of settings_table.
    WasmEngine(std::int32_t columns,
               std::int32_t lines,
               const std::string& mode,
               const std::string& temporal,
               const emscripten::val& settings);

    bool configured() const { return configured_; }
    std::int32_t columns() const { return columns_; }
    std::int32_t lines() const { return lines_; }
    const EngineOptions& options() const { return options_; }
    // The stored value of the setting in row `index` of settings_table (NaN for no such row).
    double setting(std::int32_t index) const;
    std::int32_t framecount() const { return engine_.framecount(); }

    // A Uint8Array on the frame buffer (lines x columns bytes in the module's memory), into which the
    // script copies the frame before process(). A new view each time: the memory may have grown.
    emscripten::val frame_buffer();
    bool process();

    // A typed array on a served image in the module's memory (the script copies it); `index` is the
    // image's row in image_table.
    emscripten::val image_view(std::int32_t index) const;
    std::string image_digest(std::int32_t index) const;

    // The statistics as arrays of numbers; fit_affine's seventh number is 1 when the fit succeeded.
    emscripten::val flow_mean();
    emscripten::val flow_variance();
    emscripten::val spatial_mean();
    emscripten::val spatial_variance();
    emscripten::val energy_statistics();
    emscripten::val fit_affine();
    double valid_pixel_count() const { return engine_.valid_pixel_count(); }

    // The flow's scale as dravix-flow draws it (the `quantile` of the valid flow's magnitudes, 1 when
    // there is none), and the colour-coded flow at `max_radius` as RGBA bytes (a view to copy).
    double flow_scale(double quantile) const;
    emscripten::val flow_colours(double max_radius);

  private:
    FlowEngine engine_;
    EngineOptions options_;
    std::int32_t columns_;
    std::int32_t lines_;
    bool configured_ = false;
    std::array<const void*, image_count> image_data_{};
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> rgba_;
};

// The numbers of a JavaScript array in the order of settings_table, NaN for a missing or non-number one.
std::array<double, setting_count> setting_values(const emscripten::val& settings);

// The colour wheel legend of dravix-flow's pictures, size x size, as RGBA bytes (a new Uint8Array).
emscripten::val colour_wheel(std::int32_t size);

} // namespace dravix::wasm
