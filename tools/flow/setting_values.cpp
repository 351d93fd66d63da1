#include "setting_values.h"

#include <dravix/settings.h>

#include <cmath>
#include <limits>

namespace dravix::flow {

SettingValue setting_value(SettingKind kind, double value) {
    const char* what = kind == SettingKind::threshold ? "a positive number" : "a number between 0 and 1";
    // NaN fails every comparison, so it is refused here with the range's words.
    const bool in_range = kind == SettingKind::threshold
                              ? value > 0.0 && value <= static_cast<double>(std::numeric_limits<float>::max())
                              : value > 0.0 && value < 1.0;
    if (!in_range) {
        return {0.0f, std::string(what)};
    }
    // In range as a double; the engine's rule (settings.h) then judges the float it stores, which is
    // where a tiny threshold becomes 0 and a decay just below 1 becomes 1.
    const float single = stored_as_float(value);
    const Setting rule = kind == SettingKind::threshold ? Setting::minvalidgrad : Setting::timesmoothdecay;
    if (!accepts(rule, single)) {
        return {0.0f,
                std::string(what) + " that a 32-bit float holds (it rounds to " +
                    (single == 0.0f ? "0)" : "1)")};
    }
    return {single, std::nullopt};
}

} // namespace dravix::flow
