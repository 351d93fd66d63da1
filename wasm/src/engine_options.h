// How the binding configures an engine: the mode, the filter and the tuning values (settings.h) as a
// script passes them, checked before anything is allocated. configure_engine() is the one place that
// hands them to the engine.
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/modes.h>
#include <dravix/settings.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <string>

namespace dravix::wasm {

inline constexpr std::size_t setting_count = std::size(settings_table);

struct EngineOptions {
    ComputationMode mode = ComputationMode::all;
    TemporalFilter filter = TemporalFilter::recursive; // the engine's default
    Settings settings;                                 // the engine's defaults
};

// The options of the names and numbers a script gave (the settings in the order of settings_table),
// or the message that refuses them (empty when they pass): a mode or filter no table names, a value
// the setting's rule (accepts) refuses as the 32-bit float the engine stores, NaN included.
std::string checked_options(const std::string& mode,
                            const std::string& temporal,
                            const std::array<double, setting_count>& settings,
                            EngineOptions& options);

// The message that refuses a frame size (empty when it passes): whole positive numbers whose product
// is at most max_image_pixels.
std::string checked_size(double columns, double lines);

// Configures `engine` for a new frame sequence; false when it could not allocate its images.
bool configure_engine(FlowEngine& engine,
                      std::int32_t columns,
                      std::int32_t lines,
                      const EngineOptions& options);

} // namespace dravix::wasm
