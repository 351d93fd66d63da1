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

void draw_flow(const PictureImages& images, float scale, GstVideoFrame& out) {
    const auto& u = images.u;
    if (GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0) == u.width * 3) {
        media::colour_code_flow(
            u.data, images.v.data, images.valid.data, u.width, u.height, scale, row_of(out, 0));
        return;
    }
    // RGB rows are whole 32-bit words apart: one row at a time.
    for (std::int32_t y = 0; y < u.height; ++y) {
        media::colour_code_flow(
            u.row(y), images.v.row(y), images.valid.row(y), u.width, 1, scale, row_of(out, y));
    }
}

// The magnitude pictures' rule (dravix-flow's magnitude pictures, and its confidence pictures with
// a scale of 1): 0 and below (and NaN) black, the scale and above white, linear between, rounded to
// nearest.
void draw_scaled(ImageView<const float> image, float scale, GstVideoFrame& out) {
    const float factor = 255.0f / scale;
    for (std::int32_t y = 0; y < image.height; ++y) {
        const float* in = image.row(y);
        std::uint8_t* row = row_of(out, y);
        for (std::int32_t x = 0; x < image.width; ++x) {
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
void draw_mask(ImageView<const std::uint8_t> mask, GstVideoFrame& out) {
    for (std::int32_t y = 0; y < mask.height; ++y) {
        std::memcpy(row_of(out, y), mask.row(y), static_cast<std::size_t>(mask.width));
    }
}

// A frame without a flow.
void draw_black(GstVideoFrame& out) {
    const auto bytes = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0)) *
                       static_cast<std::size_t>(GST_VIDEO_FRAME_HEIGHT(&out));
    std::memset(GST_VIDEO_FRAME_PLANE_DATA(&out, 0), 0, bytes);
}

} // namespace

PictureImages engine_images(const FlowEngine& engine) {
    PictureImages images;
    images.u = engine.horzflow();
    images.v = engine.vertflow();
    images.magnitude = engine.flowmagnitude();
    images.valid = engine.validdatamask();
    return images;
}

float picture_scale(const PictureImages& images, float max_flow) {
    if (max_flow > 0.0f) {
        return max_flow;
    }
    return media::robust_max_radius(
        images.u.data, images.v.data, images.valid.data, images.u.width, images.u.height);
}

float picture_scale(const FlowEngine& engine, float max_flow) {
    return picture_scale(engine_images(engine), max_flow);
}

void draw_picture(const PictureImages& images, Show show, float max_flow, GstVideoFrame& out) {
    if (show == Show::input) {
        return;
    }
    if (!images.has_flow) {
        draw_black(out);
        return;
    }
    switch (show) {
    case Show::input:
        break;
    case Show::flow:
        draw_flow(images, picture_scale(images, max_flow), out);
        break;
    case Show::magnitude:
        draw_scaled(images.magnitude, picture_scale(images, max_flow), out);
        break;
    case Show::mask:
        if (images.dense) {
            // The confidence runs from 0 to 1: black to white.
            draw_scaled(images.confidence, 1.0f, out);
        } else {
            draw_mask(images.valid, out);
        }
        break;
    }
}

void draw_picture(const FlowEngine& engine, Show show, float max_flow, GstVideoFrame& out) {
    draw_picture(engine_images(engine), show, max_flow, out);
}

} // namespace dravix::gst
