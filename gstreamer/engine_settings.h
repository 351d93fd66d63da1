// Every use of the engine's configuration by the element, in one place: the tuning values as the
// properties hold them, the engine's own defaults for them, and the one call that configures an
// engine with them. Nothing else in the element touches the engine's settings.
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/modes.h>

#include <cstdint>

namespace dravix::gst {

// The engine's tuning values, as the properties of the same names set them.
struct EngineSettings {
    float minvalidtimederiv = 0.0f;
    float minvalidgrad = 0.0f;
    float minvalidflowmag = 0.0f;
    float timesmoothdecay = 0.0f;

    bool operator==(const EngineSettings&) const = default;
};

// What a new engine starts with.
EngineSettings engine_defaults();

// Configures `engine` for frames of columns x lines (which starts a new frame sequence). False when the
// engine cannot take that size; it then holds no image.
bool configure_engine(FlowEngine& engine,
                      std::int32_t columns,
                      std::int32_t lines,
                      ComputationMode mode,
                      TemporalFilter filter,
                      const EngineSettings& settings);

} // namespace dravix::gst
