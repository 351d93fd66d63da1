// Choices of the fast pipeline that tests and benchmarks may force. Every choice gives the same images
// and the same statistics; they differ only in speed.
#pragma once

#include "cpu_features.h"

#include <optional>

namespace dravix {

// How the images are written. Streaming (non-temporal) stores go straight to memory without reading
// it first; they pay off once a frame's images outgrow a core's private cache. streaming streams every
// image the frame does not read back, and also the newest slot of the batch ring, which the next frame
// reads; automatic decides both by size at configure.
enum class StoreKind { automatic, cached, streaming };

struct FastOptions {
    // The instruction set of the row kernels and of the statistics' sums: by default the widest the
    // processor runs; a level the processor lacks falls back to the widest one it has.
    std::optional<SimdLevel> simd;
    StoreKind stores = StoreKind::automatic;
    // Whether frames accumulate the sums the statistics ask for (fast/frame_sums.h). Off, every
    // statistic is a pass over its images: the same numbers, at another cost.
    bool frame_sums = true;
};

} // namespace dravix
