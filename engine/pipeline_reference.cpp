// Placeholder until the reference pipeline lands.
#include "flow_engine.h"

namespace dravix {

void FlowEngine::run_reference_pipeline(const FrameDescriptor& frame) {
    (void)frame;
}

} // namespace dravix
