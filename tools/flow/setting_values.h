// Which values the engine's thresholds and decay take, as a 32-bit float sees them: the engine's rule
// (dravix/settings.h), which the module and the component apply too (a positive double that rounds to
// 0 as a float is refused), in the tool's words; the tool also wants its numbers finite.
#pragma once

#include <optional>
#include <string>

namespace dravix::flow {

enum class SettingKind {
    threshold, // positive
    decay,     // between 0 and 1, both excluded
};

// The float the engine gets, or why `value` is refused: the end of "'X' is not ..." ("a positive
// number", "a number between 0 and 1", with the reason when it is the rounding).
struct SettingValue {
    float value = 0.0f;
    std::optional<std::string> refused;
};
SettingValue setting_value(SettingKind kind, double value);

} // namespace dravix::flow
