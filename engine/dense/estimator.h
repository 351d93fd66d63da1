// The dense-flow estimator behind DenseFlow: two frame pyramids (the earlier and the later frame trade
// places along a sequence), the earlier frame's gradients, and per level the sums the patches vote
// into. Everything is sized by allocate; a pair allocates nothing.
//
// On several threads (a pool started by allocate) every stage is cut into bands of rows, the bands of
// one stage done before the next stage begins. Each row is computed by the same kernels from the same
// rows whatever the bands, and a patch's search is apart from its vote: the patches are searched grid
// row by grid row on whichever thread is free, each keeping its place apart, then every band of pixel
// rows adds the votes of the patches over it in the order one thread adds them, so that the flow is
// the same bits on any number of threads.
#pragma once

#include "../fast/band_pool.h"
#include "dense_kernels.h"
#include "plane.h"

#include <dravix/dense_flow.h>
#include <dravix/frame.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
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

    // Sizes everything for options.threads bands (one where the build has no threads); throws
    // std::bad_alloc when memory runs out (the estimator is then empty). start_threads then starts
    // the pool, false when the system refuses a thread.
    void allocate(std::int32_t columns, std::int32_t lines, const DenseFlowOptions& options);
    bool start_threads();
    void release();
    // The bands a stage is cut into at most: 1 when everything runs on the calling thread.
    std::int32_t bands() const { return bands_; }
    // Runs stage(band, first, end) for rows 0 .. rows - 1 (of row_work each) cut into bands of equal
    // height to within a row, one per thread (no more bands than rows, none of less than band_work),
    // and returns when all are done.
    template <class Stage>
    void in_bands(std::int32_t rows, std::int64_t row_work, const Stage& stage);

    // Builds the pyramid of `frame` (already checked: the allocated size) in slot 0 or 1.
    void load(const FrameDescriptor& frame, int slot);
    // The flow from the frame in slot `earlier` to the one in the other slot, into flow_u, flow_v, flow_c.
    void flow(int earlier);

    // The least work worth a band of its own, in pixels of a stage over pixels (a patch's search counts
    // as search_work pixels): waking the pool costs more than a band of less saves, so the small levels
    // of the pyramid run on fewer threads or on the calling thread alone. The tests set 1, every stage
    // then cut into as many bands as it has rows.
    static constexpr std::int64_t default_band_work = 32768;
    static constexpr std::int64_t search_work = 64;
    std::int64_t band_work = default_band_work;

    const DenseKernels* kernels = &dense_kernels(best_simd_level());
    DenseFlowOptions options;
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::vector<float> flow_u;
    std::vector<float> flow_v;
    std::vector<float> flow_c;
    // The affine fit's sums, fit_sums_per_row for each row of the frame (flow_affine.cpp).
    static constexpr std::size_t fit_sums_per_row = 12;
    std::vector<double> fit_sums;

  private:
    // One patch's search: the place it votes for and its certainty.
    struct Found {
        float u;
        float v;
        float certainty;
    };

    void pyramid_rows(int slot, std::size_t level, int band, std::int32_t first, std::int32_t end);
    void gradient_rows(const Level& level, int earlier, std::int32_t first, std::int32_t end) const;
    // The patches of grid rows first .. end - 1.
    void
    search_rows(const Level& level, const Level* coarser, int earlier, std::int32_t first, std::int32_t end);
    // The votes into pixel rows first .. end - 1, resolved into the level's flow, and the smoothing's
    // weighted flow of those rows.
    void vote_rows(const Level& level, int earlier, std::int32_t first, std::int32_t end) const;
    // The level's flow averaged over a window about each pixel, weighted by the confidence.
    void smooth_rows(const Level& level, int band, std::int32_t first, std::int32_t end);
    void double_rows(const Level& from, const Level& to, std::int32_t first, std::int32_t end) const;
    void copy_rows(std::int32_t first, std::int32_t end);

    std::vector<float> storage_;
    std::vector<Level> levels_;
    // Per band, one row of the finest plane: the pyramid's column sums.
    std::vector<float> scratch_;
    // Per band, three rows of the finest plane: the smoothing's column sums.
    std::vector<float> sums_;
    // The patches of the finest level searched (the coarser levels' grids are smaller).
    std::vector<Found> found_;
    std::int32_t finest_ = 0;
    std::int32_t bands_ = 1;
    std::unique_ptr<fast::BandPool> pool_;
};

template <class Stage>
void Estimator::in_bands(std::int32_t rows, std::int64_t row_work, const Stage& stage) {
    const std::int64_t worth = std::int64_t{rows} * row_work / std::max<std::int64_t>(band_work, 1);
    const auto count = static_cast<std::int32_t>(std::clamp<std::int64_t>(worth, 1, std::min(bands_, rows)));
    if (count <= 1) {
        stage(0, 0, rows);
        return;
    }
    struct Run {
        const Stage* stage;
        std::int32_t rows;
        std::int32_t count;
    };
    Run run{&stage, rows, count};
    pool_->run(
        [](void* context, int band) {
            const Run& r = *static_cast<const Run*>(context);
            if (band < r.count) {
                const auto first = static_cast<std::int32_t>(std::int64_t{r.rows} * band / r.count);
                const auto end = static_cast<std::int32_t>(std::int64_t{r.rows} * (band + 1) / r.count);
                (*r.stage)(band, first, end);
            }
        },
        &run);
}

} // namespace dravix::dense
