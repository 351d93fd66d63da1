// How the binding configures an engine: the mode, the filter and the four tuning values as a script
// passes them, checked before anything is allocated. configure_engine() is the one place that hands
// them to the engine.
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/modes.h>

#include <cstdint>
#include <string>

namespace dravix::wasm {

struct EngineOptions {
    ComputationMode mode = ComputationMode::all;
    TemporalFilter filter = TemporalFilter::recursive;
    float minvalidtimederiv;
    float minvalidgrad;
    float minvalidflowmag;
    float timesmoothdecay;

    // The engine's own defaults.
    static EngineOptions defaults();
};

// The options of the names and numbers a script gave, or the message that refuses them (empty when
// they pass): a mode or filter no table names, a threshold not above 0 as a 32-bit float (NaN
// included; the component's rule), a decay not strictly between 0 and 1.
std::string checked_options(const std::string& mode,
                            const std::string& temporal,
                            double minvalidtimederiv,
                            double minvalidgrad,
                            double minvalidflowmag,
                            double timesmoothdecay,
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
