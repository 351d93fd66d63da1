// The engine itself as a frame target: process_frame on the caller's bytes, as the component calls it.
#pragma once

#include "bench_cases.h"
#include "frame_target.h"

#include "engine_peer.h"

namespace dravix::bench {

// The tuning values every target gets: the engine's defaults, for which the synthetic sequence is tuned.
using TuningValues = Settings;
inline TuningValues default_tuning() {
    return {};
}

class EngineTarget final : public FrameTarget {
  public:
    // false when the engine refuses the case.
    bool configure(FrameSize size,
                   const ModeCase& mode,
                   const TemporalCase& temporal,
                   const TuningValues& tuning,
                   const FastOptions& options);
    bool process(const std::uint8_t* frame) override;
    ServedImages served_images() override;
    const FlowEngine& engine() const { return engine_; }

  private:
    FlowEngine engine_;
    FrameSize size_{};
};

} // namespace dravix::bench
