/*
 * Formatting goes through one template for both types, so a float gets only the digits a float
 * needs: 0.1f gives 0.1, where widening it to double first would give 0.10000000149011612. Both
 * parsers succeed only when from_chars stops exactly at the end of the text, so 12x and a leading
 * space are refused.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace dravix::flow {
namespace {

template <typename T>
std::string shortest(T value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // 64 characters hold any double's shortest form; the check keeps a failure from reading junk.
    if (error != std::errc()) {
        return "nan";
    }
    return std::string(text, end);
}

} // namespace

std::string shortest_text(double value) {
    return shortest(value);
}

std::string shortest_text(float value) {
    return shortest(value);
}

std::optional<double> parse_finite(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars itself accepts inf and nan, hence the isfinite test.
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A number beyond 64 bits sets error, so it is refused, not clamped.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace dravix::flow
