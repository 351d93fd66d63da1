// The statistics' own state, beside the engine core that owns it (engine_core.h): the sums the
// statistics ask the frames for and those the latest fast frame accumulated (fast/frame_sums.h), which
// of them the last call used, and what one statistic stores for the next (the valid-pixel count and
// the flow means for the variance, the magnitude's mass for its spread). It reads the engine's images
// through the store it is given and owns none of them.
#pragma once

#include "fast/frame_sums.h"
#include "image_store.h"
#include "imaging/moments.h"

#include <dravix/image_view.h>
#include <dravix/images.h>

#include <array>

namespace dravix {

class StatisticsState {
  public:
    // The moments of `view` up to `order` into `state`: the frame's sums of `id` when `view` is that
    // image of `images` and they are there, a pass over `view` otherwise. Asks the next frame for the
    // sums whenever `view` is the engine's own image.
    template <typename T>
    void moments_of(const ImageStore& images,
                    ImageView<const T> view,
                    ImageId id,
                    int order,
                    imaging::MomentState& state) {
        if (!take_frame_sums(images, view, id, order, &state)) {
            imaging::moments(view, state, order);
        }
    }
    // Asks the next frame for the sums of `summed` when `view` is the engine image they read (the
    // image itself, or the one it is the square of), for a call that reads nothing now.
    template <typename T>
    void ask_only(const ImageStore& images, ImageView<const T> view, ImageId summed, int order) {
        take_frame_sums(images, view, summed, order, nullptr);
    }
    // Sum of the squares of `flow` (M(0,0) of its square, the image `square`): from the frame's sums
    // when `flow` is the engine's own image and they are there, else squared into `square` (a scratch
    // image of `images`) and summed.
    double sum_of_squares(ImageStore& images, ImageView<const float> flow, ImageId square);

    // Whether the last statistic (or fit) that asked for the sums of `image` took the sums the latest
    // frame accumulated for it, rather than a pass over the image or nothing.
    bool used_frame_sums(ImageId image) const { return used_frame_sums_[index_of(image)]; }

    // The frame pass accumulates into these (pipeline_fast.cpp); configure, release and writable
    // views forget them.
    fast::FrameSums& frame_sums() { return frame_sums_; }
    const fast::FrameSums& frame_sums() const { return frame_sums_; }

    // What the statistics store for one another; they outlive release_buffers and configure.
    double valid_pixel_count = 0.0;
    double mean_horzflow = 0.0;
    double mean_vertflow = 0.0;
    double magnitude_mass = 0.0;

  private:
    // What the three above share: when `view` is the engine image the sums of `summed` read, asks
    // the next frame for them and, given a state, takes this frame's into it if they are there.
    // Returns, and records for the test peer, whether the frame's sums were used.
    template <typename T>
    bool take_frame_sums(const ImageStore& images,
                         ImageView<const T> view,
                         ImageId summed,
                         int order,
                         imaging::MomentState* state) {
        bool& used = used_frame_sums_[index_of(summed)];
        used = false;
        if (images.holds(view, info_of(summed).squares)) {
            frame_sums_.ask(summed, order);
            used = state != nullptr && frame_sums_.find(summed, order, *state);
        }
        return used;
    }

    fast::FrameSums frame_sums_;
    std::array<bool, image_count> used_frame_sums_{};
};

} // namespace dravix
