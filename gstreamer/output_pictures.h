// The engine's pictures of a frame, drawn straight into the output frame's rows (whatever its row
// stride): the colour-coded flow as dravix-flow's flow pictures draw it (the media library's colour
// coding), the magnitude as its magnitude pictures scale it, the mask as it is.
#pragma once

#include "show_table.h"

#include <dravix/flow_engine.h>

#include <gst/video/video.h>

namespace dravix::gst {

// The scale of a frame's pictures: `max_flow` when positive, else the 99th percentile of the
// magnitudes of the frame's valid flow (1 for a frame without motion).
float picture_scale(const FlowEngine& engine, float max_flow);

// Draws `show` (not Show::input) of the engine's last frame into `out`, of the engine's size.
void draw_picture(const FlowEngine& engine, Show show, float max_flow, GstVideoFrame& out);

} // namespace dravix::gst
