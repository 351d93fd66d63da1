#include "setting_values.h"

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
    const auto single = static_cast<float>(value);
    if (single == 0.0f) {
        return {0.0f, std::string(what) + " that a 32-bit float holds (it rounds to 0)"};
    }
    if (kind == SettingKind::decay && single >= 1.0f) {
        return {0.0f, std::string(what) + " that a 32-bit float holds (it rounds to 1)"};
    }
    return {single, std::nullopt};
}

} // namespace dravix::flow
