// The engine's four tuning values and the one rule each must pass. FlowEngine refuses a Settings the
// rules refuse (refusal_of names the setting); the component and the Python module judge a value by
// the same rules (accepts) before they pass it on. The refusal texts are the component's, as its
// clients read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace dravix {

struct Settings {
    float minvalidtimederiv = 2.0f; // smallest |It| of a valid pixel
    float minvalidgrad = 10.0f;     // smallest |grad I| of a valid pixel
    float minvalidflowmag = 0.1f;   // smallest flow magnitude of a valid pixel
    float timesmoothdecay = 0.5f;   // weight of the new frame in the recursive filter
};

enum class Setting : std::uint8_t { minvalidtimederiv, minvalidgrad, minvalidflowmag, timesmoothdecay };

// What a value of a setting must be: a threshold above 0, the decay strictly between 0 and 1.
enum class SettingRule : std::uint8_t { positive, open_unit_interval };

struct SettingInfo {
    Setting setting;
    std::string_view name;
    float Settings::*member;
    SettingRule rule;
    const char* refusal; // what a client is told when the rule refuses a value
};

// Columns: setting, name, member, rule, refusal. In the order of Settings. The thresholds take every
// value above zero, fractions included, whatever the message says.
inline constexpr SettingInfo settings_table[] = {
    {Setting::minvalidtimederiv,
     "minvalidtimederiv",
     &Settings::minvalidtimederiv,
     SettingRule::positive,
     "Value must be a positive integer"},
    {Setting::minvalidgrad,
     "minvalidgrad",
     &Settings::minvalidgrad,
     SettingRule::positive,
     "Value must be a positive integer"},
    {Setting::minvalidflowmag,
     "minvalidflowmag",
     &Settings::minvalidflowmag,
     SettingRule::positive,
     "Value must be a positive integer"},
    {Setting::timesmoothdecay,
     "timesmoothdecay",
     &Settings::timesmoothdecay,
     SettingRule::open_unit_interval,
     "Value must be between 0 and 1"},
};

constexpr const SettingInfo& info_of(Setting setting) {
    return settings_table[static_cast<std::size_t>(setting)];
}

// Whether the rule of `setting` takes `value`. NaN fails every comparison and is refused.
constexpr bool accepts(Setting setting, float value) {
    return info_of(setting).rule == SettingRule::positive ? value > 0.0f : value > 0.0f && value < 1.0f;
}
// A double as the 32-bit float a setting stores: rounded, and infinite beyond float's range (where a
// plain conversion would be undefined). NaN stays NaN.
constexpr float stored_as_float(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    return value > largest    ? std::numeric_limits<float>::infinity()
           : value < -largest ? -std::numeric_limits<float>::infinity()
                              : static_cast<float>(value);
}
// The same for a value given as a double: it is judged as the float the engine stores, so a tiny
// positive double that rounds to 0 is refused.
constexpr bool accepts(Setting setting, double value) {
    return accepts(setting, stored_as_float(value));
}

// The first setting of `settings` (in table order) whose rule refuses its value; empty when every
// value is taken.
constexpr std::optional<Setting> refusal_of(const Settings& settings) {
    for (const SettingInfo& info : settings_table) {
        if (!accepts(info.setting, settings.*info.member)) {
            return info.setting;
        }
    }
    return std::nullopt;
}

namespace detail {
constexpr bool settings_table_in_enum_order() {
    for (std::size_t i = 0; i < std::size(settings_table); ++i) {
        if (static_cast<std::size_t>(settings_table[i].setting) != i) {
            return false;
        }
    }
    return true;
}
static_assert(settings_table_in_enum_order(), "settings_table rows must follow the order of Setting");
static_assert(!refusal_of(Settings{}), "the defaults pass their own rules");
} // namespace detail

} // namespace dravix
