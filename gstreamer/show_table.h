// What the element hands downstream: the frames themselves or one of the pictures of their flow,
// always of the input's size and timing. One table: the property's values, the output format and
// the pipeline step whose image each one draws. And which flow the pictures show (flow_table): the
// engine's normal flow, or the dense 2-D flow (dravix/dense_flow.h), which every mode can draw.
#pragma once

#include <dravix/modes.h>

#include <gst/video/video.h>

namespace dravix::gst {

enum class Show : gint { input, flow, magnitude, mask };

struct ShowInfo {
    Show show;
    const char* name;
    const char* description;
    GstVideoFormat format;
    Step needs; // the step that writes the image it draws; none for the input
};

// Columns: value, name, description (gst-inspect-1.0 shows it), output format, the step it needs.
inline constexpr ShowInfo show_table[] = {
    {Show::input, "input", "the frames unchanged (GRAY8)", GST_VIDEO_FORMAT_GRAY8, Step::none},
    {Show::flow,
     "flow",
     "the colour-coded flow, invalid pixels black (RGB)",
     GST_VIDEO_FORMAT_RGB,
     Step::flow_components},
    {Show::magnitude,
     "magnitude",
     "the flow magnitude, 0 black to the colour scale white (GRAY8)",
     GST_VIDEO_FORMAT_GRAY8,
     Step::flowmagnitude},
    {Show::mask,
     "mask",
     "the validity mask, valid pixels white; with flow=dense the confidence, 0 black to 1 white (GRAY8)",
     GST_VIDEO_FORMAT_GRAY8,
     Step::validation},
};

constexpr const ShowInfo& info_of(Show show) {
    return show_table[static_cast<int>(show)];
}

enum class Flow : gint { normal, dense };

struct FlowInfo {
    Flow flow;
    const char* name;
    const char* description;
};

// Columns: value, name, description (gst-inspect-1.0 shows it).
inline constexpr FlowInfo flow_table[] = {
    {Flow::normal, "normal", "the engine's normal flow"},
    {Flow::dense,
     "dense",
     "the dense 2-D flow from the frame before, its confidence as the mask (none for a sequence's first "
     "frame: its pictures are black)"},
};

// Whether `mode` computes the image `show` draws; the dense flow is the element's own, whatever the
// mode computes.
constexpr bool mode_draws(ComputationMode mode, Show show, Flow flow) {
    const Step needs = info_of(show).needs;
    return needs == Step::none || flow == Flow::dense || runs(steps_of(mode), needs);
}

} // namespace dravix::gst
