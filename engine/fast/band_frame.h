// A frame on several threads: the frame cut into bands of whole rows, one band per thread of a pool
// started at configure (band_pool.h), each band streamed through the row kernels with rows of its own
// (frame_pass.h). Every image row is computed by the same kernels from the same rows as on one thread,
// and the statistics' sums are merged in the order one thread adds them (frame_sums.h), so that
// images and statistics are the same bits whatever the number of threads. Everything is allocated by
// configure; a frame allocates nothing and starts no thread.
#pragma once

#include "band_pool.h"
#include "frame_pass.h"
#include "frame_sums.h"
#include "row_buffers.h"

#include <dravix/flow_engine.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace dravix::fast {

// The most threads one engine runs a frame on.
inline constexpr std::int32_t max_engine_threads = dravix::max_engine_threads;

class BandFrame {
  public:
    // Cuts frames of `lines` rows of `columns` pixels into bands for `threads` threads: as many bands
    // as threads, fewer when the frame has too few rows for each to hold min_band_rows. One band
    // needs no pool and nothing here. Returns false, holding nothing, when something cannot be
    // allocated or started.
    bool configure(std::int32_t threads, std::int32_t columns, std::int32_t lines);
    void release();
    // The bands a frame is cut into; 1 when frames run on the calling thread alone.
    std::int32_t bands() const { return static_cast<std::int32_t>(bands_.size() > 1 ? bands_.size() : 1); }

    // Runs the frame band by band; `sums` when the plan has sums (begun for this frame: this adds
    // the frame's rows and merges them; end_frame stays with the caller).
    void
    run(const RowKernels& kernels, const FrameImages& images, const FrameDescriptor& frame, FramePlan plan);

  private:
    struct Run;
    static void run_band(void* context, int band);

    BandPool pool_;
    std::vector<std::unique_ptr<RowBuffers>> rows_;
    std::vector<FrameBand> bands_;
    std::vector<FrameSums::Band> sums_;
    std::vector<imaging::RowTotals> totals_; // float_summed_count x lines
    std::int32_t lines_ = 0;
};

} // namespace dravix::fast
