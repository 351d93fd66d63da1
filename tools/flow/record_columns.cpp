#include "record_columns.h"

#include "number_text.h"

#include <cmath>
#include <limits>
#include <optional>

namespace dravix::flow {

namespace {

// How text_of writes the value: integer without a fraction, real and single in shortest form, flag
// as 1 or 0 in CSV and true or false in JSON.
enum class CellKind { integer, real, single, flag };

// One value of a record: `single` is a float, written in its own shortest form.
struct Cell {
    CellKind kind;
    // A float widened to double comes back unchanged when it is cast again, so one type serves
    // both.
    double value;
};

// NaN marks a value the record does not have; text_of turns it into empty text.
constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

// A statistic: unknown while the filter warms up.
Cell known(const FrameRecord& r, CellKind kind, double value) {
    return {kind, r.motion_index ? value : unknown};
}

// The flow's mean and variance over its valid pixels: unknown when there is none.
Cell over_valid(const FrameRecord& r, double value) {
    return known(r, CellKind::real, r.valid_pixels > 0.0 ? value : unknown);
}

Cell affine(const FrameRecord& r, std::size_t i) {
    return known(r, CellKind::single, r.singular ? unknown : static_cast<double>(r.affine[i]));
}

// The dense flow's measures: unknown for the first frame, which has no pair.
Cell dense_mean(const FrameRecord& r, std::size_t i) {
    return {CellKind::real, r.dense ? r.dense->mean[i] : unknown};
}

Cell dense_affine(const FrameRecord& r, std::size_t i) {
    return {CellKind::single,
            r.dense && !r.dense->singular ? static_cast<double>(r.dense->affine[i]) : unknown};
}

} // namespace

// Outside the unnamed namespace because record_columns.h declares it, for the pointers
// RecordFormat keeps.
struct RecordColumn {
    const char* name;
    std::optional<Statistic> statistic; // the statistic it belongs to; none: every mode has it
    Cell (*cell)(const FrameRecord&);
};

namespace {

// Columns: name, the statistic whose modes have it, its value. In the order of the files. The affine
// parameters are those of u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 (flow_engine.h).
const RecordColumn record_columns[] = {
    // clang-format off
    {"index",              std::nullopt, [](const FrameRecord& r) { return Cell{CellKind::integer, static_cast<double>(r.index)}; }},
    {"timestamp",          std::nullopt, [](const FrameRecord& r) { return Cell{CellKind::real, r.timestamp}; }},
    {"motion_index",       std::nullopt, [](const FrameRecord& r) { return Cell{CellKind::integer, r.motion_index ? static_cast<double>(*r.motion_index) : unknown}; }},
    {"valid_pixels",       Statistic::flow_mean, [](const FrameRecord& r) { return known(r, CellKind::integer, r.valid_pixels); }},
    {"flow_mean_u",        Statistic::flow_mean, [](const FrameRecord& r) { return over_valid(r, r.flow_mean[0]); }},
    {"flow_mean_v",        Statistic::flow_mean, [](const FrameRecord& r) { return over_valid(r, r.flow_mean[1]); }},
    {"flow_variance_u",    Statistic::flow_variance, [](const FrameRecord& r) { return over_valid(r, r.flow_variance[0]); }},
    {"flow_variance_v",    Statistic::flow_variance, [](const FrameRecord& r) { return over_valid(r, r.flow_variance[1]); }},
    {"spatial_mean_x",     Statistic::spatial_mean, [](const FrameRecord& r) { return known(r, CellKind::real, r.spatial_mean[0]); }},
    {"spatial_mean_y",     Statistic::spatial_mean, [](const FrameRecord& r) { return known(r, CellKind::real, r.spatial_mean[1]); }},
    {"spatial_variance_x", Statistic::spatial_variance, [](const FrameRecord& r) { return known(r, CellKind::real, r.spatial_variance[0]); }},
    {"spatial_variance_y", Statistic::spatial_variance, [](const FrameRecord& r) { return known(r, CellKind::real, r.spatial_variance[1]); }},
    {"energy",             Statistic::energy_statistics, [](const FrameRecord& r) { return known(r, CellKind::real, r.energy[0]); }},
    {"energy_x",           Statistic::energy_statistics, [](const FrameRecord& r) { return known(r, CellKind::real, r.energy[1]); }},
    {"energy_y",           Statistic::energy_statistics, [](const FrameRecord& r) { return known(r, CellKind::real, r.energy[2]); }},
    {"energy_mu20",        Statistic::energy_statistics, [](const FrameRecord& r) { return known(r, CellKind::real, r.energy[3]); }},
    {"energy_mu02",        Statistic::energy_statistics, [](const FrameRecord& r) { return known(r, CellKind::real, r.energy[4]); }},
    {"energy_mu11",        Statistic::energy_statistics, [](const FrameRecord& r) { return known(r, CellKind::real, r.energy[5]); }},
    {"affine_p1",          Statistic::affine_model, [](const FrameRecord& r) { return affine(r, 0); }},
    {"affine_p2",          Statistic::affine_model, [](const FrameRecord& r) { return affine(r, 1); }},
    {"affine_p3",          Statistic::affine_model, [](const FrameRecord& r) { return affine(r, 2); }},
    {"affine_p4",          Statistic::affine_model, [](const FrameRecord& r) { return affine(r, 3); }},
    {"affine_p5",          Statistic::affine_model, [](const FrameRecord& r) { return affine(r, 4); }},
    {"affine_p6",          Statistic::affine_model, [](const FrameRecord& r) { return affine(r, 5); }},
    {"affine_singular",    Statistic::affine_model, [](const FrameRecord& r) { return known(r, CellKind::flag, r.singular ? 1.0 : 0.0); }},
    // clang-format on
};

// With --flow dense, after those: the dense flow from the frame taken before, in the same parameters.
const RecordColumn dense_columns[] = {
    // clang-format off
    {"dense_mean_u",          std::nullopt, [](const FrameRecord& r) { return dense_mean(r, 0); }},
    {"dense_mean_v",          std::nullopt, [](const FrameRecord& r) { return dense_mean(r, 1); }},
    {"dense_affine_p1",       std::nullopt, [](const FrameRecord& r) { return dense_affine(r, 0); }},
    {"dense_affine_p2",       std::nullopt, [](const FrameRecord& r) { return dense_affine(r, 1); }},
    {"dense_affine_p3",       std::nullopt, [](const FrameRecord& r) { return dense_affine(r, 2); }},
    {"dense_affine_p4",       std::nullopt, [](const FrameRecord& r) { return dense_affine(r, 3); }},
    {"dense_affine_p5",       std::nullopt, [](const FrameRecord& r) { return dense_affine(r, 4); }},
    {"dense_affine_p6",       std::nullopt, [](const FrameRecord& r) { return dense_affine(r, 5); }},
    {"dense_affine_singular", std::nullopt, [](const FrameRecord& r) { return Cell{CellKind::flag, r.dense ? (r.dense->singular ? 1.0 : 0.0) : unknown}; }},
    // clang-format on
};

// The cell as text; empty for an unknown value.
std::string text_of(const Cell& cell, bool json) {
    switch (cell.kind) {
    case CellKind::flag:
        if (std::isnan(cell.value)) {
            return "";
        }
        return json ? (cell.value != 0.0 ? "true" : "false") : (cell.value != 0.0 ? "1" : "0");
    case CellKind::integer:
        // Counts of pixels and frames: exact in a double far beyond any frame size.
        return std::isfinite(cell.value) ? std::to_string(static_cast<std::int64_t>(cell.value)) : "";
    case CellKind::single:
        return std::isfinite(cell.value) ? shortest_text(static_cast<float>(cell.value)) : "";
    case CellKind::real:
        return std::isfinite(cell.value) ? shortest_text(cell.value) : "";
    }
    return "";
}

} // namespace

RecordFormat::RecordFormat(ComputationMode mode, FlowChoice flow) {
    for (const RecordColumn& column : record_columns) {
        if (!column.statistic || serves(mode, *column.statistic)) {
            columns_.push_back(&column);
        }
    }
    if (flow == FlowChoice::dense) {
        for (const RecordColumn& column : dense_columns) {
            columns_.push_back(&column);
        }
    }
}

std::vector<std::string> RecordFormat::names() const {
    std::vector<std::string> names;
    for (const RecordColumn* column : columns_) {
        names.emplace_back(column->name);
    }
    return names;
}

std::string RecordFormat::csv_header() const {
    std::string line;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += columns_[i]->name;
    }
    line += '\n';
    return line;
}

// An unknown value leaves its comma in place, so every row has as many fields as the header: frame
// 3 without a timestamp begins with "3,," in a mode that has further columns.
std::string RecordFormat::csv_row(const FrameRecord& record) const {
    std::string line;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += text_of(columns_[i]->cell(record), false);
    }
    line += '\n';
    return line;
}

std::string RecordFormat::json_line(const FrameRecord& record) const {
    std::string line = "{";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const std::string value = text_of(columns_[i]->cell(record), true);
        if (i > 0) {
            line += ',';
        }
        // The names are plain ASCII identifiers: nothing to escape.
        line += '"';
        line += columns_[i]->name;
        line += "\":";
        // Empty text stands for unknown, since a flag or a finite number has at least one
        // character. Frame 3 without a timestamp begins {"index":3,"timestamp":null.
        line += value.empty() ? "null" : value;
    }
    line += "}\n";
    return line;
}

} // namespace dravix::flow
