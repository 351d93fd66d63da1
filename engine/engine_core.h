// EngineCore: the engine behind FlowEngine's public face (include/dravix/flow_engine.h). It owns every
// image, the fast pipeline's rows and tables and the statistics' sums; FlowEngine forwards to it, and
// tests and benchmarks reach its choices and intermediate images through EnginePeer (engine_peer.h).
#pragma once

#include "fast/cpu_features.h"
#include "fast/fast_options.h"
#include "fast/frame_sums.h"
#include "fast/row_buffers.h"
#include "image.h"
#include "imaging/moments.h"

#include <dravix/frame.h>
#include <dravix/images.h>
#include <dravix/modes.h>

#include <array>
#include <cstdint>

namespace dravix {

// An engine image as its untyped block; empty (null data) when the image does not exist.
struct ImageBlock {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const void* data = nullptr;
};

// Frame counter step: n + 1, except that INT32_MAX is followed by 8, the first count past the
// batch warm-up with the same ring slot ((n - 1) mod 5) that 2^31 would have had.
std::int32_t next_framecount(std::int32_t n);

// Which pixel-pipeline implementation process_frame runs. Both produce identical images; the
// reference is the plain composition of image primitives, kept to check the fast one against.
enum class Pipeline { fast, reference };

class EngineCore {
  public:
    EngineCore();
    ~EngineCore();
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    // Sizes and allocates every kernel and image at once and starts a new frame sequence. Returns
    // true when the engine is fully configured; false when the size is not positive, too large or
    // cannot be allocated, and the engine then holds no image at all. A configured engine is released
    // first.
    bool configure(std::int32_t columns,
                   std::int32_t lines,
                   std::int32_t border_mode,
                   std::int32_t border_sides,
                   std::int32_t border_value,
                   std::int32_t timederivative_code,
                   std::int32_t computation_flags);

    // Runs the steps selected by computation_flags on one frame. Returns false, and changes nothing,
    // when the engine is not configured, the frame does not have the configured size or its rows do
    // not fit the block it describes.
    bool process_frame(const FrameDescriptor& frame);

    // Frees every image and kernel. Harmless on an engine that holds none.
    void release_buffers();

    bool configured() const { return configured_; }

    // Region statistics; results come back through the out-parameters. Each returns true, or false with
    // zero results and nothing changed when the engine is not configured or a view is not an image of
    // the configured size.
    bool flow_mean(ImageView<const float> horz, ImageView<const float> vert, double& mean_h, double& mean_v);
    bool
    flow_variance(ImageView<const float> horz, ImageView<const float> vert, double& var_h, double& var_v);
    bool spatial_mean(ImageView<const float> magnitude, double& cx, double& cy);
    bool spatial_variance(ImageView<const float> magnitude, double& sx, double& sy);
    // energy, centroid column, centroid row, mu(2,0), mu(0,2), mu(1,1) of squaredtimederiv.
    bool energy_statistics(std::array<double, 6>& stats);

    // Fits u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 to the current product images. Returns false
    // when the normal equations are singular (params then hold what the partial inverse gives), and
    // false with zero params when the engine is not configured.
    bool fit_affine_model(std::array<float, 6>& params);

    // Geometry and fixed state of the current configuration.
    std::int32_t columns() const { return columns_; }
    std::int32_t lines() const { return lines_; }
    std::int32_t framecount() const { return framecount_; }
    std::int32_t newweight() const { return newweight_; }
    std::int32_t oldweight() const { return oldweight_; }
    std::int32_t timederivative_code() const { return timederivative_code_; }
    std::int32_t computation_flags() const { return computation_flags_; }
    // Number of images that currently exist: 24 recursive, 28 batch, 0 unconfigured.
    int allocated_image_count() const;

    // Statistics state; it outlives release_buffers and configure.
    double valid_pixel_count() const { return valid_pixel_count_; }
    double mean_horzflow() const { return mean_horzflow_; }
    double mean_vertflow() const { return mean_vertflow_; }
    double magnitude_mass() const { return magnitude_mass_; }

    // The sixteen served images. Views are empty (null data) while the engine is not configured;
    // their addresses stay the same from configure to release_buffers.
    ImageView<const std::int16_t> timederiv() const { return timederiv_.view(); }
    ImageView<const std::int16_t> spacesmooth() const { return spacesmooth_.view(); }
    ImageView<const std::int16_t> timesmooth() const { return timesmooth_.view(); }
    ImageView<const std::int16_t> horzderiv() const { return horzderiv_.view(); }
    ImageView<const std::int16_t> vertderiv() const { return vertderiv_.view(); }
    ImageView<const float> horzflow() const { return horzflow_.view(); }
    ImageView<const float> vertflow() const { return vertflow_.view(); }
    ImageView<const std::uint8_t> validdatamask() const { return validdatamask_.view(); }
    ImageView<const std::int16_t> squaredtimederiv() const { return squaredtimederiv_.view(); }
    ImageView<const std::int16_t> squaredhorzderiv() const { return squaredhorzderiv_.view(); }
    ImageView<const std::int16_t> squaredvertderiv() const { return squaredvertderiv_.view(); }
    ImageView<const std::int16_t> squaredgradient() const { return squaredgradient_.view(); }
    ImageView<const float> flowmagnitude() const { return flowmagnitude_.view(); }
    ImageView<const std::int16_t> horztimederiv() const { return horztimederiv_.view(); }
    ImageView<const std::int16_t> verttimederiv() const { return verttimederiv_.view(); }
    ImageView<const std::int16_t> horzvertderiv() const { return horzvertderiv_.view(); }

    ImageBlock image_block(ImageId id) const;

    // A writable view of one of the images the statistics read, given its read-only view: the
    // statistics forget the sums the latest frame accumulated for it and read the image itself. Empty
    // for a view that is not one of this engine's images.
    ImageView<std::uint8_t> writable(ImageView<const std::uint8_t> image);
    ImageView<std::int16_t> writable(ImageView<const std::int16_t> image);
    ImageView<float> writable(ImageView<const float> image);

    // Internal images, for tests that pin the pipeline's intermediate state.
    ImageView<const std::int16_t> gray16s() const { return gray16s_.view(); }
    ImageView<const std::int16_t> prevtimesmooth() const { return prevtimesmooth_.view(); }
    ImageView<const std::int16_t> framering(int slot) const {
        return framering_[static_cast<std::size_t>(slot)].view();
    }
    ImageView<const std::int16_t> scaledsquaredtimederiv() const { return scaledsquaredtimederiv_.view(); }
    ImageView<const std::int16_t> flowmagmargin() const { return flowmagmargin_.view(); }
    ImageView<const std::uint8_t> gradmask() const { return gradmask_.view(); }
    ImageView<const std::uint8_t> timederivmask() const { return timederivmask_.view(); }
    ImageView<const float> squaredhorzflow() const { return squaredhorzflow_.view(); }
    ImageView<const float> squaredvertflow() const { return squaredvertflow_.view(); }

    void set_pipeline(Pipeline pipeline) { pipeline_ = pipeline; }
    Pipeline pipeline() const { return pipeline_; }

    // The instruction set and the kind of store of the fast pipeline (for tests and benchmarks; every
    // choice gives the same images). Takes effect from the next frame.
    void set_fast_options(const FastOptions& options);
    const FastOptions& fast_options() const { return fast_options_; }
    // What the fast pipeline runs with, once the options have met the processor and the frame size.
    fast::SimdLevel fast_simd_level() const { return fast_level_; }
    bool fast_streaming() const { return fast_streaming_; }

    // Tuning values, read and written directly by the component. The thresholds act from the next
    // frame; timesmoothdecay from the next configure.
    float minvalidtimederiv = 2.0f;
    float minvalidgrad = 10.0f;
    float minvalidflowmag = 0.1f;
    float timesmoothdecay = 0.5f;

    // Whether the last statistic (or fit) that asked for `summed` took the sums the latest frame
    // accumulated for it, rather than a pass over the image or nothing (a variance with no stored
    // count or mass reads nothing): for tests of the two paths.
    bool used_frame_sums(fast::Summed summed) const {
        return used_frame_sums_[static_cast<std::size_t>(summed)];
    }

  private:
    // The moments of `view` up to `order` into `state`: the frame's sums of `summed` when `view` is the
    // engine's own `image` and they are there, a pass over `view` otherwise. Asks the next frame for the
    // sums whenever `view` is the engine's own image.
    void moments_of(ImageView<const std::uint8_t> view,
                    const Image8u& image,
                    fast::Summed summed,
                    int order,
                    imaging::MomentState& state);
    void moments_of(ImageView<const std::int16_t> view,
                    const Image16s& image,
                    fast::Summed summed,
                    int order,
                    imaging::MomentState& state);
    void moments_of(ImageView<const float> view,
                    const Image32f& image,
                    fast::Summed summed,
                    int order,
                    imaging::MomentState& state);

    // Sum of the squares of `flow` (M(0,0) of its square): from the frame's sums when `flow` is the
    // engine's own `image` and they are there, else squared into `scratch` and summed.
    double sum_of_squares(ImageView<const float> flow,
                          const Image32f& image,
                          Image32f& scratch,
                          fast::Summed summed);

    bool& used(fast::Summed summed) { return used_frame_sums_[static_cast<std::size_t>(summed)]; }

    bool allocate_images();
    void run_reference_pipeline(const FrameDescriptor& frame);
    void run_fast_pipeline(const FrameDescriptor& frame);
    void resolve_fast_options();

    std::int32_t columns_ = 0;
    std::int32_t lines_ = 0;
    std::array<Image16s, 5> framering_;
    std::int32_t newweight_ = 0;
    std::int32_t oldweight_ = 0;
    std::int32_t framecount_ = 0;

    double valid_pixel_count_ = 0.0;
    double mean_horzflow_ = 0.0;
    double mean_vertflow_ = 0.0;
    double magnitude_mass_ = 0.0;

    std::int32_t timederivative_code_ = 0;
    std::int32_t computation_flags_ = 0;

    // Moments of the five product images, in the order the affine fit reads them: squaredhorzderiv,
    // squaredvertderiv, horzvertderiv, horztimederiv, verttimederiv; up to the second order, all that
    // the fit reads. Recomputed by every fit.
    std::array<imaging::MomentState, 5> moment_states_{};

    // Fixed work arrays of the affine fit, allocated with the engine object.
    std::array<float, 36> normal_matrix_{};
    std::array<float, 6> normal_rhs_{};
    std::array<float, 36> inverse_matrix_{};
    std::array<int, 6> pivots_{};
    std::array<float, 384> workspace_{};

    Image16s gray16s_;
    Image16s prevtimesmooth_;
    Image16s spacesmooth_;
    Image16s timesmooth_;
    Image16s horzderiv_;
    Image16s vertderiv_;
    Image16s timederiv_;
    Image16s squaredhorzderiv_;
    Image16s squaredvertderiv_;
    Image16s horzvertderiv_;
    Image16s horztimederiv_;
    Image16s verttimederiv_;
    Image16s squaredgradient_;
    Image16s squaredtimederiv_;
    Image16s scaledsquaredtimederiv_;
    Image8u gradmask_;
    Image8u timederivmask_;
    Image16s flowmagmargin_;
    Image8u validdatamask_;
    Image32f horzflow_;
    Image32f vertflow_;
    Image32f squaredhorzflow_;
    Image32f squaredvertflow_;
    Image32f flowmagnitude_;

    bool configured_ = false;
    Pipeline pipeline_ = Pipeline::fast;

    // The fast pipeline's rows and tables, allocated by configure and freed by release_buffers.
    fast::RowBuffers fast_rows_;
    // The sums the statistics asked the frames for, and those the latest fast frame accumulated.
    fast::FrameSums frame_sums_;
    std::array<bool, fast::summed_count> used_frame_sums_{};
    FastOptions fast_options_;
    fast::SimdLevel fast_level_ = fast::SimdLevel::scalar;
    bool fast_streaming_ = false;
    bool fast_stream_ring_ = false;
};

} // namespace dravix
