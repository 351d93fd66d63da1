// EngineBuffers: one configured engine and what belongs to it alone. The Python FlowEngine holds the
// current one; every image view holds the one it shows, so that a view outlives both the Python
// object and a restart, and only ever points into images that still exist.
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/images.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dravix::python {

struct EngineBuffers {
    // Configures the engine; throws MemoryError when its images cannot be allocated.
    EngineBuffers(std::int32_t columns,
                  std::int32_t lines,
                  ComputationMode mode,
                  TemporalFilter filter,
                  const Settings& settings);

    FlowEngine engine;
    // One caller at a time: the engine runs without the GIL, so two Python threads may reach it at once.
    std::mutex busy;
    // Where a frame that is not in rows is copied to; used under `busy`.
    std::vector<std::uint8_t> scratch;
    // The served images' first elements, by image index (null for the others). They stay put for the
    // engine's life, as nothing here configures it again.
    std::array<const void*, image_count> image_data{};
};

} // namespace dravix::python
