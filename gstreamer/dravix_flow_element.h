// dravixflow: the engine as a GStreamer video filter. GRAY8 frames of any size in; the frames
// themselves (show=input, passed through untouched) or one of the engine's pictures of them out, of
// the input's size and timing; each frame's statistics on the bus as an element message named
// "dravix" (frame_statistics.h). The properties are element_properties.cpp's table.
#pragma once

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_DRAVIX_FLOW (gst_dravix_flow_get_type())
G_DECLARE_FINAL_TYPE(GstDravixFlow, gst_dravix_flow, GST, DRAVIX_FLOW, GstVideoFilter)

GST_ELEMENT_REGISTER_DECLARE(dravixflow)

G_END_DECLS
