// The pictures of a frame's flow, drawn straight into the output frame's rows (whatever its row
// stride): the colour-coded flow as dravix-flow's flow pictures draw it (the media library's colour
// coding), the magnitude as its magnitude pictures scale it, the mask as it is. With flow=dense, as
// its pictures of --flow dense: the dense flow with every pixel valid, and its confidence in the
// mask's place, 0 black to 1 white; a frame without a pair (a sequence's first) black.
#pragma once

#include "show_table.h"

#include <dravix/flow_engine.h>
#include <dravix/image_view.h>

#include <gst/video/video.h>

#include <cstdint>

namespace dravix::gst {

// What a frame's pictures are drawn from, each of the frame's size: the engine's flow, its magnitude
// and its validity mask, or the dense flow's (`dense`), whose mask is 255 everywhere and which has a
// confidence. Empty where `has_flow` is false.
struct PictureImages {
    ImageView<const float> u;
    ImageView<const float> v;
    ImageView<const float> magnitude;
    ImageView<const std::uint8_t> valid;
    ImageView<const float> confidence; // the dense flow's
    bool dense = false;
    bool has_flow = true;
};

// The engine's images of its last frame.
PictureImages engine_images(const FlowEngine& engine);

// The scale of a frame's pictures: `max_flow` when positive, else the 99th percentile of the
// magnitudes of the frame's valid flow (1 for a frame without motion).
float picture_scale(const PictureImages& images, float max_flow);
float picture_scale(const FlowEngine& engine, float max_flow);

// Draws `show` (not Show::input) into `out`, of the images' size.
void draw_picture(const PictureImages& images, Show show, float max_flow, GstVideoFrame& out);
void draw_picture(const FlowEngine& engine, Show show, float max_flow, GstVideoFrame& out);

} // namespace dravix::gst
