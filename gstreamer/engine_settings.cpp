#include "engine_settings.h"

namespace dravix::gst {

EngineSettings engine_defaults() {
    const FlowEngine engine;
    return {engine.minvalidtimederiv, engine.minvalidgrad, engine.minvalidflowmag, engine.timesmoothdecay};
}

bool configure_engine(FlowEngine& engine,
                      std::int32_t columns,
                      std::int32_t lines,
                      ComputationMode mode,
                      TemporalFilter filter,
                      const EngineSettings& settings) {
    // The thresholds act from the next frame and the decay from the next configure: set before it.
    engine.minvalidtimederiv = settings.minvalidtimederiv;
    engine.minvalidgrad = settings.minvalidgrad;
    engine.minvalidflowmag = settings.minvalidflowmag;
    engine.timesmoothdecay = settings.timesmoothdecay;
    return engine.configure(columns, lines, mode, filter);
}

} // namespace dravix::gst
