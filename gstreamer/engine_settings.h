// Every use of the engine's configuration by the element, in one place: the tuning values as the
// properties hold them (the engine's Settings), the range of each property as the engine's rule
// draws it, and the one call that configures an engine. Nothing else in the element touches the
// engine's settings.
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/modes.h>
#include <dravix/settings.h>

#include <cstdint>

namespace dravix::gst {

// Whether two sets of tuning values are the same, value for value (a change configures afresh).
bool same_settings(const Settings& a, const Settings& b);

// The finite floats the rule of `setting` takes, as a property's range: the rules are bounds, so
// the floats they take are one run from `minimum` to `maximum`, both taken (found from the rule
// itself, around the engine's default). A property that is a float takes exactly these.
struct AcceptedRange {
    float minimum;
    float maximum;
};
AcceptedRange accepted_range(Setting setting);

// Configures `engine` for frames of columns x lines with `settings` (which starts a new frame
// sequence). False when the engine cannot take that size or a rule refuses a value; it then holds no
// image.
bool configure_engine(FlowEngine& engine,
                      std::int32_t columns,
                      std::int32_t lines,
                      ComputationMode mode,
                      TemporalFilter filter,
                      const Settings& settings);

} // namespace dravix::gst
