// Numbers as text and back, the same in every locale: the shortest text that reads back to the same
// value (std::to_chars), and strict parsing of option values (the whole text, nothing else).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravix::flow {

// The shortest decimal text that reads back to exactly `value` ("0.1", "2", "1e-07"); "nan", "inf"
// or "-inf" for the non-finite.
std::string shortest_text(double value);
std::string shortest_text(float value);

// The whole of `text` as a finite number, or nothing.
std::optional<double> parse_finite(std::string_view text);
// The whole of `text` as a decimal integer of 64 bits, or nothing.
std::optional<std::int64_t> parse_integer(std::string_view text);

} // namespace dravix::flow
