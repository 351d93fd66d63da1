// The test peer: how the engine's own tests and benchmarks reach behind FlowEngine's public face, to
// the pipeline choices, the intermediate images and the statistics' bookkeeping of its core. Not
// installed; nothing outside this repository's tests and benchmarks includes it.
#pragma once

#include "engine_core.h"

#include <dravix/flow_engine.h>

namespace dravix {

class EnginePeer {
  public:
    // The core of `engine`, with the public tuning values handed over as an operation would.
    static EngineCore& core(FlowEngine& engine) {
        engine.pass_settings();
        return *engine.core_;
    }
    static const EngineCore& core(const FlowEngine& engine) { return *engine.core_; }
};

inline EngineCore& core_of(FlowEngine& engine) {
    return EnginePeer::core(engine);
}
inline const EngineCore& core_of(const FlowEngine& engine) {
    return EnginePeer::core(engine);
}

} // namespace dravix
