// The fast pipeline; until it has its own kernels it runs the reference composition.
#include "flow_engine.h"

namespace dravix {

void FlowEngine::run_fast_pipeline(const FrameDescriptor& frame) {
    run_reference_pipeline(frame);
}

} // namespace dravix
