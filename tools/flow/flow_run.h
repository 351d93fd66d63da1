// A run of the tool: the input opened, the outputs made, every selected frame through the engine and
// into the outputs, with the progress line; errors reported as one line on standard error.
#pragma once

#include "options.h"

namespace dravix::flow {

// Returns the exit status (options.h). A run stopped by Ctrl-C completes its outputs and ends the
// process with exit_interrupted without returning: the reading thread may be waiting on a stream.
int run_flow(const Options& options);

} // namespace dravix::flow
