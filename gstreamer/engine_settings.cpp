#include "engine_settings.h"

#include <bit>
#include <limits>

namespace dravix::gst {

bool same_settings(const Settings& a, const Settings& b) {
    for (const SettingInfo& info : settings_table) {
        // Compared as bits: every value a rule takes is a number, and -0 is none of them.
        if (std::bit_cast<std::uint32_t>(a.*info.member) != std::bit_cast<std::uint32_t>(b.*info.member)) {
            return false;
        }
    }
    return true;
}

namespace {

// The finite floats in their order, as integers: -FLT_MAX ... -0 | +0 ... FLT_MAX, one step a float
// (both zeros are one key).
std::int64_t key_of(float value) {
    const auto bits = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(value) & 0x7fffffffu);
    return value < 0.0f ? -bits : bits;
}

float float_of(std::int64_t key) {
    const auto bits = static_cast<std::uint32_t>(key < 0 ? -key : key);
    const float magnitude = std::bit_cast<float>(bits);
    return key < 0 ? -magnitude : magnitude;
}

// The last key from `taken` (which the rule takes) towards `limit` before the rule refuses one. The
// rule takes one run of floats, so the search halves the keys between.
std::int64_t edge(Setting setting, std::int64_t taken, std::int64_t limit) {
    if (accepts(setting, float_of(limit))) {
        return limit;
    }
    while (taken - limit > 1 || limit - taken > 1) {
        const std::int64_t middle = taken + (limit - taken) / 2;
        (accepts(setting, float_of(middle)) ? taken : limit) = middle;
    }
    return taken;
}

} // namespace

AcceptedRange accepted_range(Setting setting) {
    const float inside = Settings{}.*info_of(setting).member;
    const std::int64_t start = key_of(inside);
    constexpr float largest = std::numeric_limits<float>::max();
    return {float_of(edge(setting, start, key_of(-largest))),
            float_of(edge(setting, start, key_of(largest)))};
}

bool configure_engine(FlowEngine& engine,
                      std::int32_t columns,
                      std::int32_t lines,
                      ComputationMode mode,
                      TemporalFilter filter,
                      const Settings& settings) {
    return engine.configure(columns, lines, mode, filter, settings);
}

} // namespace dravix::gst
