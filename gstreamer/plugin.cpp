// The plugin libgstdravix: the element dravixflow.
#include "dravix_flow_element.h"

#include <dravix/version.h>

#include <gst/gst.h>

namespace {

gboolean plugin_init(GstPlugin* plugin) {
    return GST_ELEMENT_REGISTER(dravixflow, plugin);
}

} // namespace

// GST_PLUGIN_DEFINE names the package through PACKAGE, as autotools builds define it.
#define PACKAGE "dravix"
// The project states no licence of its own.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR,
                  GST_VERSION_MINOR,
                  dravix,
                  "Dravix image motion: the engine in live pipelines and files",
                  plugin_init,
                  DRAVIX_VERSION_STRING,
                  "unknown",
                  "Dravix",
                  "Dravix")
