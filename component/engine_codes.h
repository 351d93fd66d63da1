// The engine as the component's wire has always spoken to it: integer codes for the two modes, three
// border arguments, and frames handed over in rows of whole 32-bit words. Only the component (and its
// tests) speaks this; the engine's own face takes enumerations and strides (dravix/flow_engine.h).
#pragma once

#include <dravix/flow_engine.h>
#include <dravix/frame.h>
#include <dravix/modes.h>

#include <cstdint>

namespace dravix {

// Time-derivative codes: the values of TemporalFilter.
inline constexpr std::int32_t TIMEDERIV_RECURSIVE = static_cast<std::int32_t>(TemporalFilter::recursive);
inline constexpr std::int32_t TIMEDERIV_BATCH = static_cast<std::int32_t>(TemporalFilter::batch);
static_assert(TIMEDERIV_RECURSIVE == 240 && TIMEDERIV_BATCH == 255, "the component's codes never change");

// Computation flags: one bit per mode, the values of ComputationMode.
inline constexpr std::int32_t MODE_SPACETIMEDERIVATIVES =
    static_cast<std::int32_t>(ComputationMode::spacetimederivatives);
inline constexpr std::int32_t MODE_CHANGEDETECTION =
    static_cast<std::int32_t>(ComputationMode::changedetection);
inline constexpr std::int32_t MODE_CROSSPRODUCTS = static_cast<std::int32_t>(ComputationMode::crossproducts);
inline constexpr std::int32_t MODE_SQUAREDGRADIENT =
    static_cast<std::int32_t>(ComputationMode::squaredgradient);
inline constexpr std::int32_t MODE_FLOWVALIDATION =
    static_cast<std::int32_t>(ComputationMode::flowvalidation);
inline constexpr std::int32_t MODE_FLOWMAGNITUDE = static_cast<std::int32_t>(ComputationMode::flowmagnitude);
inline constexpr std::int32_t MODE_DRAVIX = static_cast<std::int32_t>(ComputationMode::dravix);
inline constexpr std::int32_t MODE_ALL = static_cast<std::int32_t>(ComputationMode::all);

// Border arguments of the wire's configure. Every image uses the replicate border.
inline constexpr std::int32_t BORDER_REPLICATE = 1;
inline constexpr std::int32_t BORDER_SIDE_ALL = 15;

// The engine's configure with the wire's arguments, the engine's current settings kept. The border
// arguments are accepted and ignored. A code that names no filter or a flag that names no single
// mode is refused like a size the engine cannot hold: false, and the engine holds no image.
inline bool configure_from_codes(FlowEngine& engine,
                                 std::int32_t columns,
                                 std::int32_t lines,
                                 std::int32_t border_mode,
                                 std::int32_t border_sides,
                                 std::int32_t border_value,
                                 std::int32_t timederivative_code,
                                 std::int32_t computation_flags) {
    (void)border_mode;
    (void)border_sides;
    (void)border_value;
    const ComputationModeInfo* mode = nullptr;
    for (const ComputationModeInfo& info : computation_mode_table) {
        mode = static_cast<std::int32_t>(info.mode) == computation_flags ? &info : mode;
    }
    const TemporalFilterInfo* filter = nullptr;
    for (const TemporalFilterInfo& info : temporal_filter_table) {
        filter = static_cast<std::int32_t>(info.filter) == timederivative_code ? &info : filter;
    }
    if (mode == nullptr || filter == nullptr) {
        engine.release_buffers();
        return false;
    }
    // A copy: configure takes the settings by reference while it replaces them.
    const Settings settings = engine.settings();
    return engine.configure(columns, lines, mode->mode, filter->filter, settings);
}

// A descriptor around a block whose rows are `width` rounded up to a multiple of 4 bytes apart, as the
// component hands frames over. Allocates nothing and copies nothing.
inline FrameDescriptor
describe_word_rows(std::int32_t width, std::int32_t height, const std::uint8_t* pixels) {
    // 64-bit so that rounding INT32_MAX up cannot overflow.
    return describe_frame(width, height, width > 0 ? (std::int64_t{width} + 3) / 4 * 4 : 0, pixels);
}

} // namespace dravix
