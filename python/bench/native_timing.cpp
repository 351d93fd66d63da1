// The C++ side of overhead.py: the engine with no Python in between, loaded into the same process
// through ctypes, so that both sides run on the same frames in the same memory, round after round.
// Built by overhead.py as a shared object against the installed engine (pkg-config dravix).
#include <dravix/dravix.h>

#include <chrono>
#include <cstdint>
#include <memory>

extern "C" {

// A configured engine, or null.
__attribute__((visibility("default"))) void*
native_create(std::int32_t columns, std::int32_t lines, const char* mode_name, const char* filter_name) {
    const auto mode = dravix::computation_mode_named(mode_name);
    const auto filter = dravix::temporal_filter_named(filter_name);
    auto engine = std::make_unique<dravix::FlowEngine>();
    if (!mode || !filter || !engine->configure(columns, lines, *mode, *filter)) {
        return nullptr;
    }
    return engine.release();
}

__attribute__((visibility("default"))) void native_destroy(void* engine) {
    delete static_cast<dravix::FlowEngine*>(engine);
}

// Runs `per_round` frames, frames[order[i]] for each, reading the first pixel of horzflow after each
// as the Python loop does; returns microseconds per frame.
__attribute__((visibility("default"))) double native_round(void* handle,
                                                           const std::uint8_t* const* frames,
                                                           const std::int32_t* order,
                                                           std::int64_t per_round) {
    auto& engine = *static_cast<dravix::FlowEngine*>(handle);
    const std::int32_t columns = engine.columns();
    const std::int32_t lines = engine.lines();
    volatile float sink = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < per_round; ++i) {
        engine.process_frame(dravix::describe_frame(columns, lines, columns, frames[order[i]]));
        sink = engine.horzflow().data[0];
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    static_cast<void>(sink);
    return elapsed.count() / static_cast<double>(per_round);
}
}
