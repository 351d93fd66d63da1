// EngineCore: the engine behind FlowEngine's public face (include/dravix/flow_engine.h). It owns every
// image (image_store.h), the fast pipeline's rows and tables and the statistics' state
// (statistics_state.h); FlowEngine checks what callers pass and forwards to it, and tests and
// benchmarks reach its choices and intermediate images through EnginePeer (engine_peer.h).
#pragma once

#include "cpu_features.h"
#include "fast/fast_options.h"
#include "fast/frame_sums.h"
#include "fast/row_buffers.h"
#include "image_store.h"
#include "imaging/moments.h"
#include "statistics_state.h"

#include <dravix/frame.h>
#include <dravix/images.h>
#include <dravix/modes.h>
#include <dravix/settings.h>

#include <array>
#include <cstdint>

namespace dravix {

// Frame counter step: n + 1, except that INT32_MAX is followed by 8, the first count past the
// batch warm-up with the same ring slot ((n - 1) mod 5) that 2^31 would have had.
std::int32_t next_framecount(std::int32_t n);

// Which pixel-pipeline implementation process_frame runs. Both produce identical images; the
// reference is the plain composition of image primitives, kept to check the fast one against.
enum class Pipeline { fast, reference };

class EngineCore {
  public:
    EngineCore() = default;
    ~EngineCore() { release_buffers(); }
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // As FlowEngine's, with the settings already in place (set_settings). Takes any value of the two
    // enumerations: a union of mode bits or a filter of neither kind (which only the test peer
    // passes) runs what the reference pipeline defines for it.
    bool configure(std::int32_t columns, std::int32_t lines, ComputationMode mode, TemporalFilter filter);
    bool process_frame(const FrameDescriptor& frame);
    void release_buffers();
    bool configured() const { return configured_; }

    bool flow_mean(ImageView<const float> horz, ImageView<const float> vert, double& mean_h, double& mean_v);
    bool
    flow_variance(ImageView<const float> horz, ImageView<const float> vert, double& var_h, double& var_v);
    bool spatial_mean(ImageView<const float> magnitude, double& cx, double& cy);
    bool spatial_variance(ImageView<const float> magnitude, double& sx, double& sy);
    bool energy_statistics(std::array<double, 6>& stats);
    bool fit_affine_model(std::array<float, 6>& params);

    std::int32_t columns() const { return columns_; }
    std::int32_t lines() const { return lines_; }
    std::int32_t framecount() const { return framecount_; }
    std::int32_t newweight() const { return newweight_; }
    std::int32_t oldweight() const { return oldweight_; }
    ComputationMode mode() const { return mode_; }
    TemporalFilter filter() const { return filter_; }
    // The mode closed over the modes it implies (close_computation_flags): the steps it runs, and its
    // own bit.
    std::int32_t computation_flags() const { return computation_flags_; }
    int allocated_image_count() const { return images_.count(); }

    double valid_pixel_count() const { return statistics_.valid_pixel_count; }
    double mean_horzflow() const { return statistics_.mean_horzflow; }
    double mean_vertflow() const { return statistics_.mean_vertflow; }
    double magnitude_mass() const { return statistics_.magnitude_mass; }

    // Any image, served or internal (tests pin the pipeline's intermediate state through these).
    template <ImageId I>
    ImageView<const image_element_t<I>> view() const {
        return images_.view<I>();
    }
    ImageBlock image_block(ImageId id) const { return images_.block(id); }
    // Slot 0..4 of the batch filter's five-frame ring.
    ImageView<const std::int16_t> framering(int slot) const {
        const ImageBlock block = images_.block(
            static_cast<ImageId>(index_of(ImageId::framering0) + static_cast<std::size_t>(slot)));
        return {block.width, block.height, static_cast<const std::int16_t*>(block.data)};
    }

    // A writable view of one of the engine's images, given its read-only view: the statistics forget
    // the sums the latest frame accumulated for it and read the image itself. Empty for a view that is
    // not one of this engine's images.
    ImageView<std::uint8_t> writable(ImageView<const std::uint8_t> image);
    ImageView<std::int16_t> writable(ImageView<const std::int16_t> image);
    ImageView<float> writable(ImageView<const float> image);

    void set_pipeline(Pipeline pipeline) { pipeline_ = pipeline; }
    Pipeline pipeline() const { return pipeline_; }

    // The instruction set and the kind of store of the fast pipeline (for tests and benchmarks; every
    // choice gives the same images). Takes effect from the next frame.
    void set_fast_options(const FastOptions& options);
    const FastOptions& fast_options() const { return fast_options_; }
    // What the fast pipeline runs with, once the options have met the processor and the frame size.
    SimdLevel fast_simd_level() const { return fast_level_; }
    bool fast_streaming() const { return fast_streaming_; }

    // The tuning values, taken as they are: FlowEngine checks them first, the test peer need not.
    void set_settings(const Settings& settings) { settings_ = settings; }
    const Settings& settings() const { return settings_; }

    // Whether the last statistic (or fit) that asked for the sums of `image` took the sums the latest
    // frame accumulated for it, rather than a pass over the image or nothing (a variance with no stored
    // count or mass reads nothing): for tests of the two paths.
    bool used_frame_sums(ImageId image) const { return statistics_.used_frame_sums(image); }

  private:
    template <typename T>
    ImageView<T> writable_image(ImageView<const T> view);
    // The moments of `view` (the engine's image `id`, or any image of its size) through the
    // statistics' state.
    template <typename T>
    void moments_of(ImageView<const T> view, ImageId id, int order, imaging::MomentState& state) {
        statistics_.moments_of(images_, view, id, order, state);
    }

    void run_reference_pipeline(const FrameDescriptor& frame);
    void run_fast_pipeline(const FrameDescriptor& frame);
    void resolve_fast_options();

    std::int32_t columns_ = 0;
    std::int32_t lines_ = 0;
    std::int32_t newweight_ = 0;
    std::int32_t oldweight_ = 0;
    std::int32_t framecount_ = 0;
    ComputationMode mode_ = ComputationMode::all;
    TemporalFilter filter_ = TemporalFilter::recursive;
    std::int32_t computation_flags_ = 0;
    bool configured_ = false;
    Pipeline pipeline_ = Pipeline::fast;
    Settings settings_;

    // Moments of the five product images, in the order the affine fit reads them: squaredhorzderiv,
    // squaredvertderiv, horzvertderiv, horztimederiv, verttimederiv; up to the second order, all that
    // the fit reads. Recomputed by every fit.
    std::array<imaging::MomentState, 5> moment_states_{};

    // Fixed work arrays of the affine fit, allocated with the engine object: the normal equations,
    // the inverse, the pivots and the inverse's workspace (one value per unknown).
    std::array<float, 36> normal_matrix_{};
    std::array<float, 6> normal_rhs_{};
    std::array<float, 36> inverse_matrix_{};
    std::array<int, 6> pivots_{};
    std::array<float, 6> workspace_{};

    ImageStore images_;

    // The fast pipeline's rows and tables, allocated by configure and freed by release_buffers.
    fast::RowBuffers fast_rows_;
    // The sums the statistics asked the frames for, those the latest fast frame accumulated, and
    // what the statistics store for one another.
    StatisticsState statistics_;
    FastOptions fast_options_;
    SimdLevel fast_level_ = SimdLevel::scalar;
    bool fast_streaming_ = false;
    bool fast_stream_ring_ = false;
};

} // namespace dravix
