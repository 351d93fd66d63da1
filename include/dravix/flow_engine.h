// FlowEngine: the image-motion engine. One engine turns a sequence of 8-bit gray frames into smoothed,
// derivative, product, validity and flow images, reduces them to region statistics and fits an affine
// motion model. It has no Windows dependency and keeps no global state; one engine must not be used by
// two threads at once, and separate engines share nothing. On one thread (the default) it takes no
// lock; an engine set to run frames on several (set_threads) hands each frame to threads of its own.
//
// A session: configure (sizes every image at once), process_frame for each frame, read the images
// through the views named after them and call the statistics; release_buffers (or the destructor)
// frees everything.
#pragma once

#include <dravix/export.h>
#include <dravix/frame.h>
#include <dravix/image_view.h>
#include <dravix/images.h>
#include <dravix/modes.h>
#include <dravix/settings.h>

#include <array>
#include <cstdint>
#include <memory>

namespace dravix {

class EngineCore;

// The most threads one engine runs a frame on (FlowEngine::set_threads).
inline constexpr std::int32_t max_engine_threads = 64;

class DRAVIX_API FlowEngine {
  public:
    FlowEngine();
    ~FlowEngine();
    FlowEngine(const FlowEngine&) = delete;
    FlowEngine& operator=(const FlowEngine&) = delete;

    // Sizes and allocates every image at once and starts a new frame sequence with `settings`.
    // Returns true when the engine is fully configured; false when the size is not positive, holds
    // more than max_image_pixels pixels or cannot be allocated, or `settings` breaks a rule of
    // settings_table, and the engine then holds no image at all. A configured engine is released
    // first. Every image uses the replicate border.
    bool configure(std::int32_t columns,
                   std::int32_t lines,
                   ComputationMode mode = ComputationMode::all,
                   TemporalFilter filter = TemporalFilter::recursive,
                   const Settings& settings = {});

    // Runs the steps of the computation mode on one frame. Returns false, and changes nothing, when
    // the engine is not configured, the frame does not have the configured size or its rows do not fit
    // the block it describes. The pixels are read during the call only.
    bool process_frame(const FrameDescriptor& frame);

    // Frees every image. Harmless on an engine that holds none.
    void release_buffers();

    // The threads one frame runs on, 1 to 64: each takes a band of whole rows, and every image and
    // statistic is the same bits whatever the number. Acts from the next configure, which starts the
    // threads (release_buffers stops them); frames start none. A frame too short to give every thread
    // four rows runs on fewer. 1, the default, runs frames on the calling thread alone: the choice
    // where many engines run side by side. A build without threads (the WebAssembly one) runs every
    // frame on the calling thread. Returns false, and changes nothing, out of range.
    bool set_threads(std::int32_t threads);
    std::int32_t threads() const;

    bool configured() const;

    // The tuning values. set_settings returns false, and changes nothing, when a rule of
    // settings_table refuses a value (refusal_of says which). The thresholds act from the next frame,
    // timesmoothdecay from the next configure. They outlive release_buffers.
    bool set_settings(const Settings& settings);
    const Settings& settings() const;

    // Geometry and fixed state of the current configuration.
    std::int32_t columns() const;
    std::int32_t lines() const;
    std::int32_t framecount() const;
    std::int32_t newweight() const;
    std::int32_t oldweight() const;
    // The mode and filter of the last configure.
    ComputationMode mode() const;
    TemporalFilter filter() const;
    // Number of images that currently exist: 24 recursive, 28 batch, 0 unconfigured.
    int allocated_image_count() const;

    // The result images, read-only, named after the images (images.h). A view is empty while the
    // engine is not configured; its address stays the same from configure to release_buffers, and
    // every frame overwrites what it shows.
    template <ImageId I>
    ImageView<const image_element_t<I>> view() const {
        static_assert(info_of(I).served, "only result images have views; the rest is the engine's own");
        const ImageBlock block = image_block(I);
        return {block.width, block.height, static_cast<const image_element_t<I>*>(block.data)};
    }
    // One accessor per served image, named after it: horzflow(), validdatamask(), ...
#define DRAVIX_SERVED_ACCESSOR(name, dispid, raw_slot)                                                       \
    ImageView<const image_element_t<ImageId::name>> name() const {                                           \
        return view<ImageId::name>();                                                                        \
    }
    DRAVIX_SERVED_IMAGES(DRAVIX_SERVED_ACCESSOR)
#undef DRAVIX_SERVED_ACCESSOR

    // A writable view of one of the engine's result images, given its read-only view: writing through
    // it is allowed until the next frame (or configure, or release_buffers). Taking it tells the engine
    // that the image may change, so the statistics read the image itself, not sums a frame accumulated
    // before the write. Take it again after each frame before writing again. A view that is not one
    // of this engine's current images gives an empty view.
    ImageView<std::uint8_t> writable(ImageView<const std::uint8_t> image);
    ImageView<std::int16_t> writable(ImageView<const std::int16_t> image);
    ImageView<float> writable(ImageView<const float> image);

    // Region statistics over the whole frame; results come back through the out-parameters. Each
    // returns true, or false with zero results and nothing changed when the engine is not configured
    // or a view is not an image of the configured size. The views are usually the engine's own
    // (horzflow(), vertflow(), flowmagnitude()); any image of the frame's size will do.
    //
    // Mean of the flow over the valid pixels (the flow is 0 elsewhere); stores the valid-pixel count and
    // the means for flow_variance.
    bool flow_mean(ImageView<const float> horz, ImageView<const float> vert, double& mean_h, double& mean_v);
    // Population variance with the count and means of the last flow_mean, whatever frame they came from.
    bool
    flow_variance(ImageView<const float> horz, ImageView<const float> vert, double& var_h, double& var_v);
    // Centroid of the flow magnitude; stores its mass for spatial_variance.
    bool spatial_mean(ImageView<const float> magnitude, double& cx, double& cy);
    // Second central moments of the magnitude about its own centroid, over the stored mass.
    bool spatial_variance(ImageView<const float> magnitude, double& sx, double& sy);
    // energy, centroid column, centroid row, mu(2,0), mu(0,2), mu(1,1) of squaredtimederiv.
    bool energy_statistics(std::array<double, 6>& stats);

    // Fits u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 (x' = x - W/2, y' = H/2 - y) to the current
    // product images. Returns false when the normal equations are singular (params then hold what the
    // partial inverse gives), and false with zero params when the engine is not configured.
    bool fit_affine_model(std::array<float, 6>& params);

    // Statistics state; it outlives release_buffers and configure.
    double valid_pixel_count() const;
    double mean_horzflow() const;
    double mean_vertflow() const;
    double magnitude_mass() const;

  private:
    friend class EnginePeer;
    ImageBlock image_block(ImageId id) const;

    std::unique_ptr<EngineCore> core_;
};

} // namespace dravix
