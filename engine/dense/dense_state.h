// What a DenseFlow holds behind its public face; the dense-flow tests reach it through DenseFlowPeer.
#pragma once

#include "estimator.h"

#include <dravix/dense_flow.h>

#include <string>

namespace dravix {

struct DenseFlow::State {
    dense::Estimator estimator;
    DenseFlowOptions wanted;
    int frames = 0; // frames of the current sequence, counted up to 2
    int newest = 0; // the pyramid slot of the sequence's newest frame
    bool flowing = false;
    std::string error;

    bool refuse(std::string message);
    bool size_to(std::int32_t columns, std::int32_t lines, const DenseFlowOptions& options);
    bool check_frame(const FrameDescriptor& frame, const char* which);
};

class DenseFlowPeer {
  public:
    static dense::Estimator& estimator(DenseFlow& flow) { return flow.state_->estimator; }
};

} // namespace dravix
