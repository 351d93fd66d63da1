// The fast pipeline: each frame streams row by row through every step while its rows are in cache
// (fast/frame_pass.h), through row kernels that compute exactly what the reference composition
// computes (fast/row_kernels.h). This file chooses the kernels and the kind of store, and describes
// each frame to the pass.
#include "fast/frame_pass.h"
#include "engine_core.h"
#include "intake.h"
#include "kernels.h"
#include "products.h"

#include <cstdint>
#include <cstring>

namespace dravix {

namespace {

using fast::FrameImages;
using fast::FramePlan;
using fast::Temporal;

// Streaming stores, measured on a 32 MiB last-level cache (bench/, one thread), were ahead of plain
// ones at every size from 320x240 to 1920x1080, by 20 to 35 %, for both methods: a plain store first
// reads its line, and the images a frame writes push out the temporal state that the next frame reads.
// Frames whose images fit a core's second-level cache keep plain stores, so that their images are
// still in cache when the caller reads them.
constexpr std::int64_t plain_store_bytes = std::int64_t{1} << 20;

bool prefers_streaming(std::int64_t written_bytes) {
    return written_bytes > plain_store_bytes;
}

// The newest ring slot is read again by the next four frames. Written to the cache it first reads its
// lines; that pays while the ring stays in the last-level cache from one frame to the next (up to
// 1280x720 here), and costs once the ring takes more than half the cache (1920x1080: 20 of 32 MiB),
// since the cache is shared with the other cores and the ring is pushed out before it is read.
bool prefers_streaming_ring(std::int64_t ring_bytes, std::int64_t cache_bytes) {
    return ring_bytes > cache_bytes / 2;
}

} // namespace

void EngineCore::set_fast_options(const FastOptions& options) {
    fast_options_ = options;
    resolve_fast_options();
}

void EngineCore::resolve_fast_options() {
    fast_level_ = usable_simd_level(fast_options_.simd.value_or(SimdLevel::avx2));
    switch (fast_options_.stores) {
    case StoreKind::cached:
        fast_streaming_ = false;
        fast_stream_ring_ = false;
        break;
    case StoreKind::streaming:
        fast_streaming_ = true;
        fast_stream_ring_ = true;
        break;
    case StoreKind::automatic: {
        const std::int64_t pixels = std::int64_t{columns_} * std::int64_t{lines_};
        const TemporalFilter filter =
            filter_ == TemporalFilter::batch ? TemporalFilter::batch : TemporalFilter::recursive;
        fast_streaming_ =
            prefers_streaming(pixels * bytes_written_per_pixel(computation_flags_ & all_steps, filter));
        fast_stream_ring_ =
            fast_streaming_ &&
            prefers_streaming_ring(pixels * 5 * std::int64_t{sizeof(std::int16_t)}, last_level_cache_bytes());
        break;
    }
    }
}

void EngineCore::run_fast_pipeline(const FrameDescriptor& frame) {
    const std::int32_t steps = computation_flags_ & all_steps;
    const int output_index = fast::output_kernel_index(steps);
    const bool recursive = filter_ == TemporalFilter::recursive;
    const bool batch = filter_ == TemporalFilter::batch;
    // The kernels cover every configuration the component makes. Anything else (no step, an unknown
    // method, recursive weights summing past 65535) goes to the reference, which defines it.
    if (output_index < 0 || !(recursive || batch) || !fast_rows_.allocated() ||
        (recursive && newweight_ + oldweight_ > 65535)) {
        run_reference_pipeline(frame);
        return;
    }
    framecount_ = next_framecount(framecount_);
    const std::int32_t n = framecount_;

    FramePlan plan;
    plan.steps = steps;
    plan.output_index = output_index;
    plan.streaming = fast_streaming_;
    if (recursive) {
        plan.temporal = Temporal::recursive;
        plan.first_frame = n == 1;
        plan.weights = {newweight_, oldweight_};
    } else {
        plan.window = batch_window(n);
        plan.temporal = plan.window.derivative_slot < 0 ? Temporal::batch_warmup : Temporal::batch;
        plan.weights = {batch_outer_weight, batch_inner_weight};
        plan.stream_ring = fast_streaming_ && fast_stream_ring_;
    }
    const ValidationThresholds t = derive_validation_thresholds(
        settings_.minvalidtimederiv, settings_.minvalidgrad, settings_.minvalidflowmag);
    plan.thresholds = fast::compare_thresholds(t.timederiv, t.gradient, t.flowmag_scale);

    const FrameImages images(images_);

    // The sums the statistics asked for since the last frame, taken from the rows as the pass writes
    // them, on the moment routines' path of the same instruction set.
    if (fast_options_.frame_sums && statistics_.frame_sums().asked_any()) {
        static_assert(fast::squared_image_count == fast::RowBuffers::square_rows);
        statistics_.frame_sums().begin_frame(
            steps, columns_, fast_level_, {fast_rows_.square_row(0), fast_rows_.square_row(1)});
        plan.sums = &statistics_.frame_sums();
    } else {
        statistics_.frame_sums().forget_all();
    }
    fast::run_frame_pass(fast::row_kernels(fast_level_), fast_rows_, images, frame, plan);
    if (plan.sums != nullptr) {
        statistics_.frame_sums().end_frame();
    }
}

} // namespace dravix
