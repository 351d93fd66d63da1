#include "output_pictures.h"

#include <dravix/media/flow_colour.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dravix::gst {
namespace {

std::uint8_t* row_of(GstVideoFrame& frame, std::int32_t y) {
    return static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
           static_cast<std::ptrdiff_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
}

void draw_flow(const FlowEngine& engine, float scale, GstVideoFrame& out) {
    const auto u = engine.horzflow();
    const auto v = engine.vertflow();
    const auto valid = engine.validdatamask();
    if (GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0) == u.width * 3) {
        media::colour_code_flow(u.data, v.data, valid.data, u.width, u.height, scale, row_of(out, 0));
        return;
    }
    // RGB rows are whole 32-bit words apart: one row at a time.
    for (std::int32_t y = 0; y < u.height; ++y) {
        media::colour_code_flow(u.row(y), v.row(y), valid.row(y), u.width, 1, scale, row_of(out, y));
    }
}

// The magnitude pictures' rule (dravix-flow's magnitude pictures): 0 and below (and NaN) black,
// the scale and above white, linear between, rounded to nearest.
void draw_magnitude(const FlowEngine& engine, float scale, GstVideoFrame& out) {
    const auto magnitude = engine.flowmagnitude();
    const float factor = 255.0f / scale;
    for (std::int32_t y = 0; y < magnitude.height; ++y) {
        const float* in = magnitude.row(y);
        std::uint8_t* row = row_of(out, y);
        for (std::int32_t x = 0; x < magnitude.width; ++x) {
            const float value = in[x];
            // Written so that NaN takes the first branch: no comparison with NaN is true.
            if (!(value > 0.0f)) {
                row[x] = 0;
            } else if (value >= scale) {
                row[x] = 255;
            } else {
                row[x] = static_cast<std::uint8_t>(std::lround(std::min(value * factor, 255.0f)));
            }
        }
    }
}

// The mask holds 0 and 255 already.
void draw_mask(const FlowEngine& engine, GstVideoFrame& out) {
    const auto mask = engine.validdatamask();
    for (std::int32_t y = 0; y < mask.height; ++y) {
        std::memcpy(row_of(out, y), mask.row(y), static_cast<std::size_t>(mask.width));
    }
}

} // namespace

float picture_scale(const FlowEngine& engine, float max_flow) {
    if (max_flow > 0.0f) {
        return max_flow;
    }
    const auto u = engine.horzflow();
    return media::robust_max_radius(
        u.data, engine.vertflow().data, engine.validdatamask().data, u.width, u.height);
}

void draw_picture(const FlowEngine& engine, Show show, float max_flow, GstVideoFrame& out) {
    switch (show) {
    case Show::input:
        break;
    case Show::flow:
        draw_flow(engine, picture_scale(engine, max_flow), out);
        break;
    case Show::magnitude:
        draw_magnitude(engine, picture_scale(engine, max_flow), out);
        break;
    case Show::mask:
        draw_mask(engine, out);
        break;
    }
}

} // namespace dravix::gst
