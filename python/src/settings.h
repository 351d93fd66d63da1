// The four tuning values as the Python module holds them, and the checks a value passes before the
// module takes it. A refused value raises ValueError and leaves the setting as it was.
#pragma once

#include <dravix/settings.h>

namespace dravix::python {

// The engine's own (dravix/settings.h): its defaults, its rules.
using dravix::Settings;

// A threshold as the engine stores it: a 32-bit float above 0. `name` is the setting's name,
// for the message.
float checked_threshold(const char* name, double value);
// The time-smoothing decay: strictly between 0 and 1 as a 32-bit float.
float checked_decay(double value);

// A stored value as Python shows it: the shortest decimal that reads back as the same float, so that
// 0.1f is 0.1 and not 0.10000000149011612, and setting what was read changes nothing.
double shown_value(float value);

} // namespace dravix::python
