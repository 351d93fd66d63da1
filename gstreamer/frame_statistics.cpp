#include "frame_statistics.h"

#include <cstddef>
#include <iterator>
#include <optional>

namespace dravix::gst {

FilterLag filter_lag(TemporalFilter filter) {
    return filter == TemporalFilter::batch ? FilterLag{4, 2} : FilterLag{1, 0};
}

void measure_frame(FlowEngine& engine, ComputationMode mode, FrameStatistics& s) {
    if (!s.motion_index) {
        return;
    }
    if (serves(mode, Statistic::flow_mean)) {
        engine.flow_mean(engine.horzflow(), engine.vertflow(), s.flow_mean[0], s.flow_mean[1]);
        s.valid_pixels = engine.valid_pixel_count();
    }
    // The variance takes the count and means of the flow_mean just above.
    if (serves(mode, Statistic::flow_variance)) {
        engine.flow_variance(engine.horzflow(), engine.vertflow(), s.flow_variance[0], s.flow_variance[1]);
    }
    if (serves(mode, Statistic::spatial_mean)) {
        engine.spatial_mean(engine.flowmagnitude(), s.spatial_mean[0], s.spatial_mean[1]);
    }
    // The variance takes the mass of the spatial_mean just above.
    if (serves(mode, Statistic::spatial_variance)) {
        engine.spatial_variance(engine.flowmagnitude(), s.spatial_variance[0], s.spatial_variance[1]);
    }
    if (serves(mode, Statistic::energy_statistics)) {
        engine.energy_statistics(s.energy);
    }
    if (serves(mode, Statistic::affine_model)) {
        s.singular = !engine.fit_affine_model(s.affine);
    }
}

namespace {

// How a value is carried: counts (of pixels, and motion_index) as gint64, doubles, floats (the affine
// parameters, exactly the engine's), flags as gboolean; the index and the timestamp are read from
// their members.
enum class FieldKind { index, clock_time, count, real, single, flag };

struct StatisticField {
    const char* name;
    std::optional<Statistic> statistic; // the statistic it belongs to; none: every mode has it
    FieldKind kind;
    double (*value)(const FrameStatistics&); // null for the index and the timestamp
    bool (*known)(const FrameStatistics&);   // null: always known
};

// A statistic is known once the filter has warmed up; the flow's mean and variance need a valid
// pixel, the fit's parameters regular normal equations.
bool warmed_up(const FrameStatistics& s) {
    return s.motion_index.has_value();
}
bool over_valid(const FrameStatistics& s) {
    return warmed_up(s) && s.valid_pixels > 0.0;
}
bool fit_known(const FrameStatistics& s) {
    return warmed_up(s) && !s.singular;
}
// The dense flow's, known from the second frame of a sequence with flow=dense.
bool dense_known(const FrameStatistics& s) {
    return s.dense.has_value();
}
bool dense_fit_known(const FrameStatistics& s) {
    return s.dense && !s.dense->singular;
}

// Columns: name, the statistic whose modes have it, its kind, its value, when it is known. Mirrors
// dravix-flow's record columns (tools/flow/record_columns.cpp): the same names in the same order,
// `timestamp` the buffer's GstClockTime. A float widened to double and back is the same float.
const StatisticField statistic_fields[] = {
    // clang-format off
    {"index",              std::nullopt,                 FieldKind::index,      nullptr, nullptr},
    {"timestamp",          std::nullopt,                 FieldKind::clock_time, nullptr, nullptr},
    {"motion_index",       std::nullopt,                 FieldKind::count,  [](const FrameStatistics& s) { return static_cast<double>(s.motion_index.value_or(0)); }, warmed_up},
    {"valid_pixels",       Statistic::flow_mean,         FieldKind::count,  [](const FrameStatistics& s) { return s.valid_pixels; }, warmed_up},
    {"flow_mean_u",        Statistic::flow_mean,         FieldKind::real,   [](const FrameStatistics& s) { return s.flow_mean[0]; }, over_valid},
    {"flow_mean_v",        Statistic::flow_mean,         FieldKind::real,   [](const FrameStatistics& s) { return s.flow_mean[1]; }, over_valid},
    {"flow_variance_u",    Statistic::flow_variance,     FieldKind::real,   [](const FrameStatistics& s) { return s.flow_variance[0]; }, over_valid},
    {"flow_variance_v",    Statistic::flow_variance,     FieldKind::real,   [](const FrameStatistics& s) { return s.flow_variance[1]; }, over_valid},
    {"spatial_mean_x",     Statistic::spatial_mean,      FieldKind::real,   [](const FrameStatistics& s) { return s.spatial_mean[0]; }, warmed_up},
    {"spatial_mean_y",     Statistic::spatial_mean,      FieldKind::real,   [](const FrameStatistics& s) { return s.spatial_mean[1]; }, warmed_up},
    {"spatial_variance_x", Statistic::spatial_variance,  FieldKind::real,   [](const FrameStatistics& s) { return s.spatial_variance[0]; }, warmed_up},
    {"spatial_variance_y", Statistic::spatial_variance,  FieldKind::real,   [](const FrameStatistics& s) { return s.spatial_variance[1]; }, warmed_up},
    {"energy",             Statistic::energy_statistics, FieldKind::real,   [](const FrameStatistics& s) { return s.energy[0]; }, warmed_up},
    {"energy_x",           Statistic::energy_statistics, FieldKind::real,   [](const FrameStatistics& s) { return s.energy[1]; }, warmed_up},
    {"energy_y",           Statistic::energy_statistics, FieldKind::real,   [](const FrameStatistics& s) { return s.energy[2]; }, warmed_up},
    {"energy_mu20",        Statistic::energy_statistics, FieldKind::real,   [](const FrameStatistics& s) { return s.energy[3]; }, warmed_up},
    {"energy_mu02",        Statistic::energy_statistics, FieldKind::real,   [](const FrameStatistics& s) { return s.energy[4]; }, warmed_up},
    {"energy_mu11",        Statistic::energy_statistics, FieldKind::real,   [](const FrameStatistics& s) { return s.energy[5]; }, warmed_up},
    {"affine_p1",          Statistic::affine_model,      FieldKind::single, [](const FrameStatistics& s) { return double{s.affine[0]}; }, fit_known},
    {"affine_p2",          Statistic::affine_model,      FieldKind::single, [](const FrameStatistics& s) { return double{s.affine[1]}; }, fit_known},
    {"affine_p3",          Statistic::affine_model,      FieldKind::single, [](const FrameStatistics& s) { return double{s.affine[2]}; }, fit_known},
    {"affine_p4",          Statistic::affine_model,      FieldKind::single, [](const FrameStatistics& s) { return double{s.affine[3]}; }, fit_known},
    {"affine_p5",          Statistic::affine_model,      FieldKind::single, [](const FrameStatistics& s) { return double{s.affine[4]}; }, fit_known},
    {"affine_p6",          Statistic::affine_model,      FieldKind::single, [](const FrameStatistics& s) { return double{s.affine[5]}; }, fit_known},
    {"affine_singular",    Statistic::affine_model,      FieldKind::flag,   [](const FrameStatistics& s) { return s.singular ? 1.0 : 0.0; }, warmed_up},
    // With flow=dense, after those (every mode has them): the tool's dense columns.
    {"dense_mean_u",          std::nullopt, FieldKind::real,   [](const FrameStatistics& s) { return s.dense->mean[0]; }, dense_known},
    {"dense_mean_v",          std::nullopt, FieldKind::real,   [](const FrameStatistics& s) { return s.dense->mean[1]; }, dense_known},
    {"dense_affine_p1",       std::nullopt, FieldKind::single, [](const FrameStatistics& s) { return double{s.dense->affine[0]}; }, dense_fit_known},
    {"dense_affine_p2",       std::nullopt, FieldKind::single, [](const FrameStatistics& s) { return double{s.dense->affine[1]}; }, dense_fit_known},
    {"dense_affine_p3",       std::nullopt, FieldKind::single, [](const FrameStatistics& s) { return double{s.dense->affine[2]}; }, dense_fit_known},
    {"dense_affine_p4",       std::nullopt, FieldKind::single, [](const FrameStatistics& s) { return double{s.dense->affine[3]}; }, dense_fit_known},
    {"dense_affine_p5",       std::nullopt, FieldKind::single, [](const FrameStatistics& s) { return double{s.dense->affine[4]}; }, dense_fit_known},
    {"dense_affine_p6",       std::nullopt, FieldKind::single, [](const FrameStatistics& s) { return double{s.dense->affine[5]}; }, dense_fit_known},
    {"dense_affine_singular", std::nullopt, FieldKind::flag,   [](const FrameStatistics& s) { return s.dense->singular ? 1.0 : 0.0; }, dense_known},
    // clang-format on
};

// The interned names, in the order of the table.
GQuark field_quarks[std::size(statistic_fields)];
GQuark message_quark;

void set_field(GstStructure* structure, GQuark quark, const StatisticField& field, const FrameStatistics& s) {
    GValue value = G_VALUE_INIT;
    switch (field.kind) {
    case FieldKind::index:
        g_value_init(&value, G_TYPE_INT64);
        g_value_set_int64(&value, s.index);
        break;
    case FieldKind::clock_time:
        g_value_init(&value, G_TYPE_UINT64);
        g_value_set_uint64(&value, s.timestamp);
        break;
    case FieldKind::count:
        // Counts of pixels: exact in a double far beyond any frame size.
        g_value_init(&value, G_TYPE_INT64);
        g_value_set_int64(&value, static_cast<gint64>(field.value(s)));
        break;
    case FieldKind::real:
        g_value_init(&value, G_TYPE_DOUBLE);
        g_value_set_double(&value, field.value(s));
        break;
    case FieldKind::single:
        g_value_init(&value, G_TYPE_FLOAT);
        g_value_set_float(&value, static_cast<float>(field.value(s)));
        break;
    case FieldKind::flag:
        g_value_init(&value, G_TYPE_BOOLEAN);
        g_value_set_boolean(&value, field.value(s) != 0.0 ? TRUE : FALSE);
        break;
    }
    // The structure takes the value over: nothing to unset.
    gst_structure_id_take_value(structure, quark, &value);
}

} // namespace

void intern_field_names() {
    message_quark = g_quark_from_static_string(message_name);
    for (std::size_t i = 0; i < std::size(statistic_fields); ++i) {
        field_quarks[i] = g_quark_from_static_string(statistic_fields[i].name);
    }
}

GstStructure* statistics_structure(ComputationMode mode, const FrameStatistics& statistics) {
    GstStructure* structure = gst_structure_new_id_empty(message_quark);
    for (std::size_t i = 0; i < std::size(statistic_fields); ++i) {
        const StatisticField& field = statistic_fields[i];
        if (field.statistic && !serves(mode, *field.statistic)) {
            continue;
        }
        if (field.known != nullptr && !field.known(statistics)) {
            continue;
        }
        set_field(structure, field_quarks[i], field, statistics);
    }
    return structure;
}

} // namespace dravix::gst
