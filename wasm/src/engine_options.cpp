#include "engine_options.h"

#include <dravix/image_view.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace dravix::wasm {

namespace {

// "'a', 'b' or 'c'" from the names of a mode table.
template <typename Table>
std::string choices(const Table& table) {
    std::string text;
    const std::size_t n = std::size(table);
    for (std::size_t i = 0; i < n; ++i) {
        text += (i == 0 ? "'" : i + 1 == n ? " or '" : ", '") + std::string(table[i].name) + "'";
    }
    return text;
}

// A number as a script shows it: the shortest text that reads back as the same double.
std::string shown(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    // The shortest %g text that reads back: emscripten's libc++ has no floating-point to_chars.
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

// What a script is told when the rule of a setting refuses `value`. The component's own texts (the
// table's `refusal`) speak of integers, which the rules do not ask for; these name the setting and
// the number.
// A new rule is a -Wswitch error here until it has its words.
std::string refusal_text(const SettingInfo& info, double value) {
    const char* rule = " must lie strictly between 0 and 1 (as a 32-bit float), got ";
    switch (info.rule) {
    case SettingRule::positive:
        rule = " must be a positive number (as a 32-bit float), got ";
        break;
    case SettingRule::open_unit_interval:
        break;
    }
    return std::string(info.name) + rule + shown(value);
}

} // namespace

std::string checked_options(const std::string& mode,
                            const std::string& temporal,
                            const std::array<double, setting_count>& settings,
                            EngineOptions& options) {
    EngineOptions checked;
    if (const auto named = computation_mode_named(mode)) {
        checked.mode = *named;
    } else {
        return "mode must be one of " + choices(computation_mode_table) + ", got '" + mode + "'";
    }
    if (const auto named = temporal_filter_named(temporal)) {
        checked.filter = *named;
    } else {
        return "temporal must be " + choices(temporal_filter_table) + ", got '" + temporal + "'";
    }
    for (std::size_t i = 0; i < setting_count; ++i) {
        const SettingInfo& info = settings_table[i];
        if (!accepts(info.setting, settings[i])) {
            return refusal_text(info, settings[i]);
        }
        checked.settings.*info.member = stored_as_float(settings[i]);
    }
    options = checked;
    return {};
}

std::string checked_size(double columns, double lines) {
    const auto whole_positive = [](double v) { return v >= 1.0 && v == std::floor(v) && std::isfinite(v); };
    if (!whole_positive(columns)) {
        return "columns must be a positive whole number of pixels, got " + shown(columns);
    }
    if (!whole_positive(lines)) {
        return "lines must be a positive whole number of pixels, got " + shown(lines);
    }
    // Compared as doubles first: the sizes may be far beyond any integer type.
    if (columns * lines > static_cast<double>(max_image_pixels)) {
        return "a frame of " + shown(columns) + "x" + shown(lines) +
               " pixels is larger than the engine takes (" + std::to_string(max_image_pixels) + " pixels)";
    }
    return {};
}

bool configure_engine(FlowEngine& engine,
                      std::int32_t columns,
                      std::int32_t lines,
                      const EngineOptions& options) {
    return engine.configure(columns, lines, options.mode, options.filter, options.settings);
}

} // namespace dravix::wasm
