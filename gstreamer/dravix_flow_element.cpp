/*
 * Wraps a flow session as a GStreamer video filter that measures gray frames. Negotiation in
 * set_info starts the session at the frame size and chooses between passing buffers through and
 * drawing a picture into a new one. Both frame paths go through analyse, which runs the session
 * and posts the statistics; the drawing path then paints from the session's pictures. Settings are
 * copied under the object lock at the start of a call, while the session and the statistics are
 * left to the streaming thread without a lock.
 */
#include "dravix_flow_element.h"

#include "element_properties.h"
#include "flow_session.h"
#include "frame_statistics.h"
#include "output_pictures.h"

#include <dravix/media/error.h>

#include <new>

GST_DEBUG_CATEGORY_STATIC(dravix_flow_debug);
#define GST_CAT_DEFAULT dravix_flow_debug

// GObject allocates this struct zero-filled and runs no C++ constructor or destructor on it. That
// is why the session is a plain pointer, created in gst_dravix_flow_init and deleted in finalize.
struct _GstDravixFlow {
    GstVideoFilter parent;
    // The properties' values, under the object's lock.
    dravix::gst::ElementConfig config;
    // The streaming thread's own.
    dravix::gst::FlowSession* session;
    dravix::gst::FrameStatistics statistics;
};

// Also defines gst_dravix_flow_parent_class, through which finalize and sink_event chain up, and
// sets up the debug category when the type is registered.
G_DEFINE_TYPE_WITH_CODE(GstDravixFlow,
                        gst_dravix_flow,
                        GST_TYPE_VIDEO_FILTER,
                        GST_DEBUG_CATEGORY_INIT(dravix_flow_debug, "dravixflow", 0, "Dravix image motion"))
GST_ELEMENT_REGISTER_DEFINE(dravixflow, "dravixflow", GST_RANK_NONE, GST_TYPE_DRAVIX_FLOW)

namespace {

using dravix::gst::ElementConfig;
using dravix::gst::Show;

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("GRAY8")));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ GRAY8, RGB }")));

GstDravixFlow* self_of(gpointer object) {
    return GST_DRAVIX_FLOW(object);
}

// Returns a copy so that a caller works with one consistent set of values, even if the application
// changes a property during the frame, and holds no lock while the engine runs.
ElementConfig config_of(GstDravixFlow* self) {
    GST_OBJECT_LOCK(self);
    const ElementConfig config = self->config;
    GST_OBJECT_UNLOCK(self);
    return config;
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec*) {
    GstDravixFlow* self = self_of(object);
    dravix::gst::set_property(GST_ELEMENT(self), self->config, id, value);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec*) {
    GstDravixFlow* self = self_of(object);
    dravix::gst::get_property(GST_ELEMENT(self), self->config, id, value);
}

// The session is deleted while the instance is still whole; chaining up afterwards lets the parent
// classes release their own parts.
void finalize(GObject* object) {
    delete self_of(object)->session;
    G_OBJECT_CLASS(gst_dravix_flow_parent_class)->finalize(object);
}

// The same caps with the other side's format: GRAY8 into the sink, the show's format out of the
// source. Gray colorimetry means nothing to RGB: dropped where the format changes.
GstCaps* transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
    const Show show = config_of(self_of(trans)).show;
    // The direction names the pad the given caps belong to, so sink caps ask for what the source
    // can offer, and source caps for what the sink needs.
    const GstVideoFormat format =
        direction == GST_PAD_SINK ? dravix::gst::info_of(show).format : GST_VIDEO_FORMAT_GRAY8;
    // The given caps remain the caller's and may be shared, so the changes go into a copy.
    GstCaps* result = gst_caps_copy(caps);
    for (guint i = 0; i < gst_caps_get_size(result); ++i) {
        GstStructure* structure = gst_caps_get_structure(result, i);
        gst_structure_set(structure, "format", G_TYPE_STRING, gst_video_format_to_string(format), nullptr);
        // The fields survive only for show=input with gray on the other side. With any other show
        // they go in both directions, even where the picture is gray too.
        if (format != GST_VIDEO_FORMAT_GRAY8 || show != Show::input) {
            gst_structure_remove_fields(structure, "colorimetry", "chroma-site", nullptr);
        }
    }
    if (filter != nullptr) {
        // Passing the filter first with this mode keeps the peer's order of preference in the
        // result.
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

// Whether the mode computes the image that show draws; posts the error when not.
bool drawable(GstDravixFlow* self, const ElementConfig& config) {
    if (dravix::gst::mode_draws(config.mode, config.show, config.flow)) {
        return true;
    }
    GST_ELEMENT_ERROR(self,
                      CORE,
                      NEGOTIATION,
                      ("show=%s needs a mode that computes its image; mode=%s does not",
                       dravix::gst::info_of(config.show).name,
                       dravix::name_of(config.mode).data()),
                      (nullptr));
    return false;
}

// New caps: another size starts the engine afresh; show=input passes the buffers through.
gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*, GstVideoInfo*) {
    GstDravixFlow* self = self_of(filter);
    const ElementConfig config = config_of(self);
    if (!drawable(self, config)) {
        return FALSE;
    }
    self->session->start(GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info));
    // Set on every negotiation, so passthrough is also switched off again when show is no longer
    // input.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), config.show == Show::input);
    return TRUE;
}

// Runs before any caps arrive, so the frame size is not known yet; set_info passes it to the
// session later.
gboolean start(GstBaseTransform* trans) {
    self_of(trans)->session->flush();
    return TRUE;
}

gboolean stop(GstBaseTransform* trans) {
    self_of(trans)->session->stop();
    return TRUE;
}

gboolean sink_event(GstBaseTransform* trans, GstEvent* event) {
    GstDravixFlow* self = self_of(trans);
    // After a flush or a gap the next frame does not follow on from the last one, so the session
    // is told before it sees that frame.
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP:
        self->session->flush();
        break;
    case GST_EVENT_GAP:
        self->session->restart();
        break;
    default:
        break;
    }
    // The parent class takes ownership of the event, so it must not be touched after this call.
    return GST_BASE_TRANSFORM_CLASS(gst_dravix_flow_parent_class)->sink_event(trans, event);
}

// Runs the frame through the engine and posts its statistics; what goes downstream is the caller's.
GstFlowReturn analyse(GstDravixFlow* self, const ElementConfig& config, GstVideoFrame* frame) {
    // The break has to be reported before process, or the first frame after it would be treated as
    // the successor of the one before.
    if (GST_BUFFER_IS_DISCONT(frame->buffer)) {
        self->session->restart();
    }
    const char* error = nullptr;
    // On failure the session leaves its reason in error; the statistics are used only after
    // success.
    if (!self->session->process(config, *frame, self->statistics, error)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (config.post_messages) {
        GstStructure* structure = dravix::gst::statistics_structure(config.mode, self->statistics);
        // The message takes over the structure and posting takes over the message, so nothing is
        // freed here. It is posted before the buffer moves on, so the statistics do not wait for
        // downstream.
        gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), structure));
    }
    return GST_FLOW_OK;
}

// show=input: the buffer passes through, read only.
GstFlowReturn transform_frame_ip(GstVideoFilter* filter, GstVideoFrame* frame) {
    GstDravixFlow* self = self_of(filter);
    // No picture is drawn on this path, so the mode is not checked again with drawable.
    return analyse(self, config_of(self), frame);
}

GstFlowReturn transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstDravixFlow* self = self_of(filter);
    const ElementConfig config = config_of(self);
    // The mode may have changed since the caps were set.
    if (!drawable(self, config)) {
        return GST_FLOW_ERROR;
    }
    // Must come before drawing: the pictures are read from the session, which has to have
    // processed this frame first.
    const GstFlowReturn result = analyse(self, config, in);
    if (result != GST_FLOW_OK) {
        return result;
    }
    // GStreamer calls this from C code, which exceptions must not unwind through, so these become
    // a posted error and a failed flow return.
    try {
        dravix::gst::draw_picture(self->session->pictures(), config.show, config.max_flow, *out);
    } catch (const dravix::media::Error& e) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", e.what()), (nullptr));
        return GST_FLOW_ERROR;
    } catch (const std::bad_alloc&) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory drawing the picture"), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

} // namespace

// Declared static by the type macro above, so it has to stay outside the unnamed namespace; the
// same holds for gst_dravix_flow_init.
static void gst_dravix_flow_class_init(GstDravixFlowClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    // The accessors must be in place before install_properties, because GObject refuses a writable
    // or readable property on a class without them.
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    dravix::gst::install_properties(object_class);
    dravix::gst::intern_field_names();

    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element_class,
                                          "Dravix image motion",
                                          "Filter/Analyzer/Video",
                                          "Measures the image motion of GRAY8 frames: posts each frame's "
                                          "flow statistics and affine motion fit as "
                                          "element messages named \"dravix\" and passes the frames through, "
                                          "or hands out the colour-coded normal "
                                          "flow, its magnitude or its validity mask (or the dense 2-D "
                                          "flow's, and its confidence)",
                                          "Dravix developers");
    // The base transform creates its pads from these templates and looks them up by the names sink
    // and src, so both are needed.
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    trans_class->transform_caps = transform_caps;
    trans_class->start = start;
    trans_class->stop = stop;
    trans_class->sink_event = sink_event;
    // The frames are only read: passed through, they need not be writable.
    trans_class->transform_ip_on_passthrough = TRUE;

    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);
    filter_class->set_info = set_info;
    // Both forms are set because passthrough decides which one runs: in place for show=input,
    // otherwise from the input into a separate output buffer.
    filter_class->transform_frame = transform_frame;
    filter_class->transform_frame_ip = transform_frame_ip;
}

static void gst_dravix_flow_init(GstDravixFlow* self) {
    self->config = dravix::gst::default_config();
    // Created with the instance, so the callbacks can use the session without a null check until
    // finalize.
    self->session = new dravix::gst::FlowSession();
    self->statistics = {};
    // Dropping late frames would cut the sequence the engine measures: every frame counts.
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
}
