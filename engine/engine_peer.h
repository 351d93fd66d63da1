// The test peer: how the engine's own tests and benchmarks reach behind FlowEngine's public face, to
// the pipeline choices, the intermediate images and the statistics' bookkeeping of its core. Not
// installed; nothing outside this repository's tests and benchmarks includes it.
#pragma once

#include "engine_core.h"

#include <dravix/flow_engine.h>

namespace dravix {

class EnginePeer {
  public:
    static EngineCore& core(FlowEngine& engine) { return *engine.core_; }
    static const EngineCore& core(const FlowEngine& engine) { return *engine.core_; }
};

// Sets one tuning value of `engine` as it is, past the rules of the public face, so that tests reach
// values the face refuses (a decay of 0 or NaN, say). Acts as set_settings does.
inline void set_setting(FlowEngine& engine, float Settings::*member, float value) {
    Settings settings = EnginePeer::core(engine).settings();
    settings.*member = value;
    EnginePeer::core(engine).set_settings(settings);
}

inline EngineCore& core_of(FlowEngine& engine) {
    return EnginePeer::core(engine);
}
inline const EngineCore& core_of(const FlowEngine& engine) {
    return EnginePeer::core(engine);
}

} // namespace dravix
