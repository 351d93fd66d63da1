// The synthetic frames of one size, kept in a folder between runs: drawing them takes longer than
// timing them, and the benchmark runs every size many times. Every build draws the same bytes, so
// frames drawn by one build serve all of them.
#pragma once

#include "bench_cases.h"
#include "synthetic_sequence.h"

#include <string>

namespace dravix::bench {

// The sequence of `size` from `folder` when a file of exactly the right length is there; otherwise
// drawn, and written there for the next run (a folder that cannot be written only costs the drawing).
SyntheticSequence cached_sequence(const std::string& folder, FrameSize size);

} // namespace dravix::bench
