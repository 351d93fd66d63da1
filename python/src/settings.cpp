#include "settings.h"

#include <pybind11/pybind11.h>

#include <charconv>
#include <string>

namespace dravix::python {

namespace {

std::string shown(double value) {
    return pybind11::str(pybind11::float_(value)).cast<std::string>();
}

} // namespace

// The checks are the engine's rules (accepts), on the value after rounding to float, which is what
// the engine compares with: a tiny positive double that rounds to 0 is refused. The rule is the
// component's, > 0, so a threshold may be infinite (no pixel passes it).
float checked_threshold(const char* name, double value) {
    const float stored = stored_as_float(value);
    if (!accepts(Setting::minvalidtimederiv, stored)) {
        throw pybind11::value_error(std::string(name) +
                                    " must be a positive number (as a 32-bit float), got " + shown(value));
    }
    return stored;
}

float checked_decay(double value) {
    const float stored = stored_as_float(value);
    if (!accepts(Setting::timesmoothdecay, stored)) {
        throw pybind11::value_error(
            "timesmoothdecay must lie strictly between 0 and 1 (as a 32-bit float), got " + shown(value));
    }
    return stored;
}

double shown_value(float value) {
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    double shown = value;
    std::from_chars(text, end, shown); // locale-independent, unlike strtod
    return shown;
}

} // namespace dravix::python
