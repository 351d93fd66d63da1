// The dense-flow estimator behind DenseFlow: two frame pyramids (the earlier and the later frame trade
// places along a sequence), the earlier frame's gradients, and per level the sums the patches vote
// into. Everything is sized by allocate; a pair allocates nothing.
#pragma once

#include "dense_kernels.h"
#include "plane.h"

#include <dravix/dense_flow.h>
#include <dravix/frame.h>

#include <array>
#include <cstdint>
#include <vector>

namespace dravix::dense {

struct Level {
    Plane image[2];
    Plane gx;
    Plane gy;
    // The patches' votes, then (resolved in place) the level's flow and confidence.
    Plane sum_u;
    Plane sum_v;
    Plane sum_w;
    Plane sum_c;
    Plane count;
    Plane weight; // the smoothing's weights
};

class Estimator {
  public:
    // The coarsest level the estimator uses for frames of this size.
    static std::int32_t coarsest_level(std::int32_t columns, std::int32_t lines);
    // The floats allocate takes (0 when they would not fit in memory's address range).
    static std::size_t floats_needed(std::int32_t columns, std::int32_t lines);

    // Sizes everything; throws std::bad_alloc when memory runs out (the estimator is then empty).
    void allocate(std::int32_t columns, std::int32_t lines, const DenseFlowOptions& options);
    void release();

    // Builds the pyramid of `frame` (already checked: the allocated size) in slot 0 or 1.
    void load(const FrameDescriptor& frame, int slot);
    // The flow from the frame in slot `earlier` to the one in the other slot, into flow_u, flow_v, flow_c.
    void flow(int earlier);

    const DenseKernels* kernels = &dense_kernels(best_simd_level());
    DenseFlowOptions options;
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::vector<float> flow_u;
    std::vector<float> flow_v;
    std::vector<float> flow_c;

  private:
    void gradients(const Level& level, int earlier) const;
    void search(const Level& level, const Level* coarser, int earlier) const;
    void resolve(const Level& level) const;
    // Averages the level's flow over a window about each pixel, weighted by the confidence.
    void smooth(const Level& level);
    void double_into(const Plane& from, const Plane& to, float scale) const;

    std::vector<float> storage_;
    std::vector<Level> levels_;
    // One row of the finest plane: the pyramid's column sums.
    std::vector<float> scratch_;
    // Three rows of the finest plane: the smoothing's column sums.
    std::vector<float> sums_;
    std::int32_t finest_ = 0;
};

} // namespace dravix::dense
