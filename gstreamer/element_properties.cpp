/*
 * Turns one table of rows into a GObject class's properties and moves their values between GValues
 * and an ElementConfig. install_properties makes a GParamSpec from each row, with the row's
 * position plus one as its id; set_property and get_property turn the id back into the row. A row
 * finds its value by byte offset in ElementConfig or, for an engine setting, by the member pointer
 * in settings_table. default_config and set_property both write through store, so a default and a
 * later value land in the same place. Setting and reading hold the element's object lock.
 */
#include "element_properties.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

namespace dravix::gst {
namespace {

// The enumerations, registered from the tables clients read: the engine's modes and temporal
// filters (modes.h) and what the element shows (show_table.h). The values are the tables' own.
template <typename Row, std::size_t N, typename Fill>
GType register_enum(gsize& once, const char* type_name, const Row (&rows)[N], Fill fill) {
    // One thread gets in to register; others arriving meanwhile wait until g_once_init_leave
    // publishes the type, so once must start at 0 and belong to a single type.
    if (g_once_init_enter(&once)) {
        // GLib keeps a pointer to this array instead of copying it, hence static. The extra entry
        // stays all zero and ends the list, so four rows would make five entries. Each caller's
        // lambda is a type of its own, so no two enumerations share the array.
        static GEnumValue values[N + 1] = {};
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = fill(rows[i]);
        }
        g_once_init_leave(&once, g_enum_register_static(type_name, values));
    }
    return static_cast<GType>(once);
}

GType mode_type() {
    static gsize once = 0;
    return register_enum(
        once, "GstDravixFlowMode", computation_mode_table, [](const ComputationModeInfo& row) {
            // The name serves both as value name and as nick. GLib reads them as C strings, so the
            // table's names must end in a NUL.
            return GEnumValue{static_cast<gint>(row.mode), row.name.data(), row.name.data()};
        });
}

GType temporal_type() {
    static gsize once = 0;
    return register_enum(
        once, "GstDravixFlowTemporal", temporal_filter_table, [](const TemporalFilterInfo& row) {
            return GEnumValue{static_cast<gint>(row.filter), row.name.data(), row.name.data()};
        });
}

GType flow_type() {
    static gsize once = 0;
    return register_enum(once, "GstDravixFlowFlow", flow_table, [](const FlowInfo& row) {
        // The description becomes the value name and the short name the nick, which is the form a
        // pipeline description accepts, as in flow=dense.
        return GEnumValue{static_cast<gint>(row.flow), row.description, row.name};
    });
}

GType show_type() {
    static gsize once = 0;
    return register_enum(once, "GstDravixFlowShow", show_table, [](const ShowInfo& row) {
        return GEnumValue{static_cast<gint>(row.show), row.description, row.name};
    });
}

// Selects the GValue type and the type stored in ElementConfig: enumeration and integer as
// std::int32_t, real as float, boolean as bool. A new kind needs a case in install_properties,
// default_config, store and get_property.
enum class PropertyType { enumeration, real, boolean, integer };

struct PropertyRow {
    const char* name; // null for the engine's settings: the name of their row in settings_table
    const char* nick;
    const char* help;
    // Must agree with the C++ type of the member at offset, because member() reinterprets the
    // bytes without a check.
    PropertyType type;
    GType (*enum_type)();           // enumerations only
    std::optional<Setting> setting; // one of the engine's settings: its default, range and place are
                                    // the engine's (settings.h), not the columns below
    double default_value;
    double minimum; // reals and integers only
    double maximum;
    // Not used when setting is filled in: real() then goes through the member pointer, and the 0
    // in those rows is only a filler.
    std::size_t offset; // of the value in ElementConfig
    bool ready_only;    // changes the output's format: NULL and READY only
};

// A float's maximum is exact in a double, so the cast back in real_spec gives the same float.
constexpr double largest = std::numeric_limits<float>::max();

#define DRAVIX_AT(member) offsetof(ElementConfig, member)

// Columns: name, nick, help, type, its enumeration, the engine's setting it is, default, minimum,
// maximum, where the value is, whether it changes the output's format.
const PropertyRow property_table[] = {
    {"show",
     "Show",
     "What goes downstream: the frames or one of the engine's pictures of them",
     PropertyType::enumeration,
     show_type,
     std::nullopt,
     static_cast<double>(Show::input),
     0,
     0,
     DRAVIX_AT(show),
     true},
    {"flow",
     "Flow",
     "The flow the pictures show: normal, the engine's, or dense, the dense 2-D flow from the frame before, "
     "whose mean and affine model the messages add as the dense_ fields",
     PropertyType::enumeration,
     flow_type,
     std::nullopt,
     static_cast<double>(Flow::normal),
     0,
     0,
     DRAVIX_AT(flow),
     false},
    {"mode",
     "Computation mode",
     "The engine's computation mode: the steps it runs and the statistics it serves",
     PropertyType::enumeration,
     mode_type,
     std::nullopt,
     static_cast<double>(ComputationMode::all),
     0,
     0,
     DRAVIX_AT(mode),
     false},
    {"temporal",
     "Temporal filter",
     "The engine's time derivative: batch (the motion itself, two frames late: motion_index says "
     "which frame), or recursive (the engine's own default, about three quarters of the motion)",
     PropertyType::enumeration,
     temporal_type,
     std::nullopt,
     static_cast<double>(TemporalFilter::batch),
     0,
     0,
     DRAVIX_AT(temporal),
     false},
    {nullptr,
     "Smallest valid time derivative",
     "Pixels with a smaller time derivative have no valid flow",
     PropertyType::real,
     nullptr,
     Setting::minvalidtimederiv,
     0,
     0,
     0,
     0,
     false},
    {nullptr,
     "Smallest valid gradient",
     "Pixels with a smaller squared gradient have no valid flow",
     PropertyType::real,
     nullptr,
     Setting::minvalidgrad,
     0,
     0,
     0,
     0,
     false},
    {nullptr,
     "Smallest valid flow magnitude",
     "Pixels with a smaller flow magnitude have no valid flow",
     PropertyType::real,
     nullptr,
     Setting::minvalidflowmag,
     0,
     0,
     0,
     0,
     false},
    {nullptr,
     "Time smoothing decay",
     "Decay of the recursive filter, between 0 and 1",
     PropertyType::real,
     nullptr,
     Setting::timesmoothdecay,
     0,
     0,
     0,
     0,
     false},
    {"max-flow",
     "Colour scale",
     "The flow drawn at full colour and as white magnitude (pixels per frame); 0: each frame's 99th "
     "percentile of the valid flow",
     PropertyType::real,
     nullptr,
     std::nullopt,
     0.0,
     0.0,
     largest,
     DRAVIX_AT(max_flow),
     false},
    {"post-messages",
     "Post messages",
     "Post each frame's statistics on the bus as an element message named \"dravix\" (false skips the "
     "statistics)",
     PropertyType::boolean,
     nullptr,
     std::nullopt,
     1.0,
     0,
     0,
     DRAVIX_AT(post_messages),
     false},
    {"threads",
     "Engine threads",
     "Threads each frame runs on in the engine, and with flow=dense each pair in the dense flow, in bands "
     "of rows: the same messages and pictures whatever the number (1: the streaming thread alone)",
     PropertyType::integer,
     nullptr,
     std::nullopt,
     1,
     1,
     max_engine_threads,
     DRAVIX_AT(threads),
     false},
};

#undef DRAVIX_AT

// Rows of engine settings hold a null name, so code that needs a property's name must ask here and
// not read row.name.
const char* name_of(const PropertyRow& row) {
    // The table's names are string literals: they end in a NUL.
    return row.setting ? info_of(*row.setting).name.data() : row.name;
}

// A real property's default and range: an engine's setting takes the engine's default and exactly
// the finite floats its rule takes (the tool's options take finite numbers too).
struct RealSpec {
    float default_value;
    float minimum;
    float maximum;
};
RealSpec real_spec(const PropertyRow& row) {
    if (row.setting) {
        // The range is searched outwards from the same default that is returned below, so the
        // default lies within it, as g_param_spec_float requires.
        const AcceptedRange range = accepted_range(*row.setting);
        return {Settings{}.*info_of(*row.setting).member, range.minimum, range.maximum};
    }
    return {static_cast<float>(row.default_value),
            static_cast<float>(row.minimum),
            static_cast<float>(row.maximum)};
}

// Property ids start at 1 (0 is GObject's own).
const PropertyRow* row_of(guint id) {
    // With the table's eleven rows, id 1 is show, id 11 is threads, and 0 or 12 gives null. The
    // test for 1 comes first because id - 1 would wrap around for 0.
    return id >= 1 && id <= std::size(property_table) ? &property_table[id - 1] : nullptr;
}

// Takes the bytes at the row's offset as a T, which must be the member's type or, for the
// enumerations, an integer of its size. A row with a setting must not come here: its offset of 0
// is where show lies.
template <typename T>
T& member(ElementConfig& config, const PropertyRow& row) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&config) + row.offset);
}
template <typename T>
const T& member(const ElementConfig& config, const PropertyRow& row) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&config) + row.offset);
}
// A real value: an engine's setting in the engine's Settings, through its member in settings_table.
float& real(ElementConfig& config, const PropertyRow& row) {
    return row.setting ? config.settings.*info_of(*row.setting).member : member<float>(config, row);
}
float real(const ElementConfig& config, const PropertyRow& row) {
    return row.setting ? config.settings.*info_of(*row.setting).member : member<float>(config, row);
}

// The enumerations are stored as their 32-bit underlying values.
static_assert(sizeof(Show) == sizeof(std::int32_t) && sizeof(Flow) == sizeof(std::int32_t) &&
              sizeof(ComputationMode) == sizeof(std::int32_t) &&
              sizeof(TemporalFilter) == sizeof(std::int32_t));

// Writes a value already of the row's type into config. It checks no range, since the limits are
// in the parameter specifications, and takes no lock: set_property holds it, while default_config
// fills a local that no other thread sees.
void store(ElementConfig& config, const PropertyRow& row, const GValue* value) {
    switch (row.type) {
    case PropertyType::enumeration:
        member<std::int32_t>(config, row) = g_value_get_enum(value);
        break;
    case PropertyType::real:
        real(config, row) = g_value_get_float(value);
        break;
    case PropertyType::boolean:
        // A gboolean is an int, so it is compared with FALSE to give a proper bool.
        member<bool>(config, row) = g_value_get_boolean(value) != FALSE;
        break;
    case PropertyType::integer:
        member<std::int32_t>(config, row) = g_value_get_int(value);
        break;
    }
}

} // namespace

// Ids follow the table's order, so a row can be added or moved without touching set_property or
// get_property.
void install_properties(GObjectClass* klass) {
    for (std::size_t i = 0; i < std::size(property_table); ++i) {
        const PropertyRow& row = property_table[i];
        // G_PARAM_STATIC_STRINGS makes GLib keep the pointers to name, nick and help, so these
        // strings must live as long as the class. The MUTABLE flags only tell clients when a
        // change is possible; the refusal itself is in set_property.
        auto flags =
            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                     (row.ready_only ? GST_PARAM_MUTABLE_READY : GST_PARAM_MUTABLE_PLAYING));
        GParamSpec* param = nullptr;
        switch (row.type) {
        case PropertyType::enumeration:
            // Calling enum_type registers the enumeration on first use. The default must be one of
            // its values, or GLib makes no specification.
            param = g_param_spec_enum(name_of(row),
                                      row.nick,
                                      row.help,
                                      row.enum_type(),
                                      static_cast<gint>(row.default_value),
                                      flags);
            break;
        case PropertyType::real: {
            const RealSpec spec = real_spec(row);
            param = g_param_spec_float(
                name_of(row), row.nick, row.help, spec.minimum, spec.maximum, spec.default_value, flags);
            break;
        }
        case PropertyType::boolean:
            // Defaults of all kinds share one column of doubles: here 1.0 becomes TRUE and 0.0
            // FALSE.
            param = g_param_spec_boolean(name_of(row), row.nick, row.help, row.default_value != 0.0, flags);
            break;
        case PropertyType::integer:
            param = g_param_spec_int(name_of(row),
                                     row.nick,
                                     row.help,
                                     static_cast<gint>(row.minimum),
                                     static_cast<gint>(row.maximum),
                                     static_cast<gint>(row.default_value),
                                     flags);
            break;
        }
        // The class takes over param, so it is not released here. row_of undoes the + 1.
        g_object_class_install_property(klass, static_cast<guint>(i + 1), param);
    }
}

// Overwrites the member initialisers of ElementConfig with the table's defaults, so where the two
// differ the table wins. Each default travels in a GValue so that store serves here as well as in
// set_property.
ElementConfig default_config() {
    ElementConfig config;
    for (std::size_t i = 0; i < std::size(property_table); ++i) {
        const PropertyRow& row = property_table[i];
        // g_value_init accepts only a zeroed GValue, so each turn starts with a new one.
        GValue value = G_VALUE_INIT;
        switch (row.type) {
        case PropertyType::enumeration:
            g_value_init(&value, row.enum_type());
            g_value_set_enum(&value, static_cast<gint>(row.default_value));
            break;
        case PropertyType::real:
            g_value_init(&value, G_TYPE_FLOAT);
            // For an engine setting this is the default in Settings; the range that real_spec also
            // works out is not needed here.
            g_value_set_float(&value, real_spec(row).default_value);
            break;
        case PropertyType::boolean:
            g_value_init(&value, G_TYPE_BOOLEAN);
            g_value_set_boolean(&value, row.default_value != 0.0);
            break;
        case PropertyType::integer:
            g_value_init(&value, G_TYPE_INT);
            g_value_set_int(&value, static_cast<gint>(row.default_value));
            break;
        }
        store(config, row, &value);
        g_value_unset(&value);
    }
    return config;
}

void set_property(GstElement* element, ElementConfig& config, guint id, const GValue* value) {
    const PropertyRow* row = row_of(id);
    // An id outside the table is ignored without a message.
    if (row == nullptr) {
        return;
    }
    // The state is read and the value written under one hold of the lock. The streaming thread
    // reads the configuration under the same lock, so it cannot see a half-written value.
    GST_OBJECT_LOCK(element);
    // States are ordered NULL, READY, PAUSED, PLAYING, so show, the one ready_only row, is refused
    // in PAUSED and PLAYING.
    const bool refused = row->ready_only && GST_STATE(element) > GST_STATE_READY;
    if (!refused) {
        store(config, *row, value);
    }
    // Unlocked before the warning: the object lock is not recursive, and a log handler that takes
    // it would otherwise deadlock.
    GST_OBJECT_UNLOCK(element);
    if (refused) {
        g_warning("%s: property '%s' can be changed in the NULL or READY state only; the old value is kept",
                  GST_OBJECT_NAME(element),
                  name_of(*row));
    }
}

// GObject hands over value already initialised to the property's type, so only its content is set
// here.
void get_property(GstElement* element, const ElementConfig& config, guint id, GValue* value) {
    const PropertyRow* row = row_of(id);
    if (row == nullptr) {
        return;
    }
    // Keeps a set_property on another thread from changing the value during the read.
    GST_OBJECT_LOCK(element);
    switch (row->type) {
    case PropertyType::enumeration:
        // The stored integer is the number registered in the GEnumValue, so nothing has to be
        // mapped.
        g_value_set_enum(value, member<std::int32_t>(config, *row));
        break;
    case PropertyType::real:
        g_value_set_float(value, real(config, *row));
        break;
    case PropertyType::boolean:
        g_value_set_boolean(value, member<bool>(config, *row) ? TRUE : FALSE);
        break;
    case PropertyType::integer:
        g_value_set_int(value, member<std::int32_t>(config, *row));
        break;
    }
    GST_OBJECT_UNLOCK(element);
}

} // namespace dravix::gst
