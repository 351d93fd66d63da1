// The element's properties as data: one table (element_properties.cpp) of name, nick, help, type,
// default, minimum and maximum, from which the properties are installed, set, read and documented,
// and the values they set (ElementConfig). The engine's four settings take their name, default and
// range from the engine's own table and rules (dravix/settings.h). GLib refuses a value outside a
// row's range or an enumeration with a warning and keeps the old value.
#pragma once

#include "engine_settings.h"
#include "show_table.h"

#include <gst/gst.h>

#include <cstdint>

namespace dravix::gst {

// What the properties set. Read by the streaming thread under the object's lock.
struct ElementConfig {
    Show show = Show::input;
    Flow flow = Flow::normal;
    ComputationMode mode = ComputationMode::all;
    TemporalFilter temporal = TemporalFilter::batch; // the tool's default, not the engine's
    Settings settings;
    float max_flow = 0.0f; // the colour scale; 0: each frame's 99th percentile
    bool post_messages = true;
    std::int32_t threads = 1; // the engine's threads for each frame (FlowEngine::set_threads)
};

// Installs every property of the table on the class.
void install_properties(GObjectClass* klass);

// The table's defaults.
ElementConfig default_config();

// GObject's set_property and get_property for the table's properties, under the element's lock. A
// property that changes the output's format is refused past READY, with a warning and the old value
// kept.
void set_property(GstElement* element, ElementConfig& config, guint id, const GValue* value);
void get_property(GstElement* element, const ElementConfig& config, guint id, GValue* value);

} // namespace dravix::gst
