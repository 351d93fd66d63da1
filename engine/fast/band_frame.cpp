/*
 * Cuts a frame into bands of rows and drives them through a thread pool in two rounds, main then
 * edges, because the rows next to a cut need results from the neighbouring band. configure
 * allocates each band's buffers, links the bands by pointer and starts the threads, and run relies
 * on that setup. Each thread adds to its own band's sums, and the calling thread merges them once
 * both rounds are over.
 */
#include "band_frame.h"

#include <algorithm>
#include <new>

namespace dravix::fast {

struct BandFrame::Run {
    BandFrame* self;
    const RowKernels* kernels;
    const FrameImages* images;
    const FrameDescriptor* frame;
    const FramePlan* plan;
    BandPhase phase;
};

bool BandFrame::configure(std::int32_t threads, std::int32_t columns, std::int32_t lines) {
    release();
    const std::int32_t usable = threads_available ? threads : 1;
    // With 8 threads and 18 lines, 18 / 4 allows 4 bands; clamp lifts the 0 that fewer than 4
    // lines give to 1.
    const std::int32_t count = std::clamp(std::min(usable, lines / min_band_rows), 1, max_engine_threads);
    if (count <= 1) {
        return true;
    }
    try {
        rows_.resize(static_cast<std::size_t>(count));
        bands_.resize(static_cast<std::size_t>(count));
        sums_.resize(static_cast<std::size_t>(count));
        totals_.resize(float_summed_count * static_cast<std::size_t>(lines));
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    lines_ = lines;
    for (std::int32_t b = 0; b < count; ++b) {
        const auto i = static_cast<std::size_t>(b);
        rows_[i] = std::make_unique<RowBuffers>();
        if (!rows_[i]->allocate(columns)) {
            release();
            return false;
        }
        FrameBand& band = bands_[i];
        // Bands of equal height, to within a row.
        band.first = static_cast<std::int32_t>(std::int64_t{lines} * b / count);
        // The next band's first comes from the same formula, so bands meet without gap or overlap:
        // 14 lines in 3 bands are cut at 4 and 9.
        band.end = static_cast<std::int32_t>(std::int64_t{lines} * (b + 1) / count);
        band.rows = rows_[i].get();
        band.above = b > 0 ? &bands_[i - 1] : nullptr;
        band.below = b + 1 < count ? &bands_[i + 1] : nullptr;
        band.sums = &sums_[i];
        band.totals = totals_.data();
        for (std::size_t k = 0; k < squared_image_count; ++k) {
            sums_[i].square_rows[k] = rows_[i]->square_row(static_cast<int>(k));
        }
    }
    if (!pool_.start(count)) {
        release();
        return false;
    }
    return true;
}

void BandFrame::release() {
    // Joins the workers before the rows they use are freed.
    pool_.stop();
    bands_.clear();
    sums_.clear();
    rows_.clear();
    totals_.clear();
    lines_ = 0;
}

void BandFrame::run_band(void* context, int band) {
    const Run& run = *static_cast<const Run*>(context);
    const FrameBand& b = run.self->bands_[static_cast<std::size_t>(band)];
    // The edge round adds to the same sums, so clearing them again would lose the main round's
    // rows.
    if (run.phase == BandPhase::main && run.plan->sums != nullptr) {
        run.plan->sums->begin_band(*b.sums);
    }
    run_band_pass(*run.kernels, *run.images, *run.frame, *run.plan, b, run.phase);
}

void BandFrame::run(const RowKernels& kernels,
                    const FrameImages& images,
                    const FrameDescriptor& frame,
                    FramePlan plan) {
    Run run{this, &kernels, &images, &frame, &plan, BandPhase::main};
    pool_.run(run_band, &run);
    // Changing the shared Run is race-free here: pool_.run has returned, so no worker is reading
    // it.
    run.phase = BandPhase::edges;
    pool_.run(run_band, &run);
    if (plan.sums != nullptr) {
        plan.sums->merge_bands(sums_, totals_.data(), lines_);
    }
}

} // namespace dravix::fast
