// The engine's two mode families and the steps of its pipeline. One table per family: the names
// clients use (the component's mode properties, the sequence tool, the Python module), the value the
// engine is configured with, and for computation modes the steps each one runs. Every reader takes its
// names and values from these tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dravix {

// The temporal filters. The values are those the component's clients have always configured with
// (its wire codes, component/engine_codes.h); the engine compares a filter with these two only.
enum class TemporalFilter : std::int32_t { recursive = 240, batch = 255 };

// The computation modes, one bit each; configure closes the bit (close_computation_flags) so that
// each mode gets the steps it needs. The bits are also the component's wire codes.
enum class ComputationMode : std::int32_t {
    spacetimederivatives = 0x01,
    changedetection = 0x02,
    crossproducts = 0x04,
    squaredgradient = 0x08,
    flowvalidation = 0x10,
    flowmagnitude = 0x20,
    dravix = 0x40,
    all = 0x80,
};

// The steps of the pipeline, one bit each, in pipeline order. A closed set of computation flags less
// bit 0x80 is a set of steps: the bits of the first seven modes double as the steps those modes add.
enum class Step : std::int32_t {
    none = 0,
    intake = 0x01,           // widening, smoothing in space and time, the three derivatives
    squaredtimederiv = 0x02, // It^2
    cross_products = 0x04,   // Ix Iy, It Ix, It Iy, Ix^2, Iy^2
    squaredgradient = 0x08,  // Ix^2 + Iy^2
    validation = 0x10,       // the three masks and the two margins
    flowmagnitude = 0x20,    // |It| / |grad I|
    flow_components = 0x40,  // the normal flow
};

// Every step bit.
inline constexpr std::int32_t all_steps = 0x7F;

constexpr std::int32_t operator|(Step a, Step b) {
    return static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b);
}
constexpr std::int32_t operator|(std::int32_t a, Step b) {
    return a | static_cast<std::int32_t>(b);
}
// Whether the step set (or closed flag set) `steps` runs `step`.
constexpr bool runs(std::int32_t steps, Step step) {
    return (steps & static_cast<std::int32_t>(step)) != 0;
}

struct ComputationModeInfo {
    std::string_view name;
    ComputationMode mode;
    std::int32_t adds; // the steps the mode's bit brings in besides itself
};

// Columns: name, mode, the steps its bit adds. In this order: the order clients see, and the order in
// which closing a flag set tests the bits (each bit's additions are tested again by the bits after it).
// Mode "dravix" adds everything up to validation but not the flow magnitude.
inline constexpr ComputationModeInfo computation_mode_table[] = {
    {"spacetimederivatives", ComputationMode::spacetimederivatives, 0},
    {"changedetection", ComputationMode::changedetection, 0 | Step::intake},
    {"crossproducts", ComputationMode::crossproducts, Step::intake | Step::squaredtimederiv},
    {"squaredgradient",
     ComputationMode::squaredgradient,
     Step::intake | Step::squaredtimederiv | Step::cross_products},
    {"flowvalidation",
     ComputationMode::flowvalidation,
     Step::intake | Step::squaredtimederiv | Step::cross_products | Step::squaredgradient},
    {"flowmagnitude",
     ComputationMode::flowmagnitude,
     Step::intake | Step::squaredtimederiv | Step::cross_products | Step::squaredgradient | Step::validation},
    {"dravix",
     ComputationMode::dravix,
     Step::intake | Step::squaredtimederiv | Step::cross_products | Step::squaredgradient | Step::validation},
    {"all",
     ComputationMode::all,
     Step::intake | Step::squaredtimederiv | Step::cross_products | Step::squaredgradient | Step::validation |
         Step::flowmagnitude | Step::flow_components},
};

struct TemporalFilterInfo {
    std::string_view name;
    TemporalFilter filter;
};

// Columns: name, filter. In the order clients see.
inline constexpr TemporalFilterInfo temporal_filter_table[] = {
    {"recursive", TemporalFilter::recursive},
    {"batch", TemporalFilter::batch},
};

// Closes a computation flag set: each mode bit's additions are added, testing the bits in the order
// of computation_mode_table on the value as updated so far. Bits outside the eight modes stay as they are.
constexpr std::int32_t close_computation_flags(std::int32_t flags) {
    for (const ComputationModeInfo& info : computation_mode_table) {
        if ((flags & static_cast<std::int32_t>(info.mode)) != 0) {
            flags |= info.adds;
        }
    }
    return flags;
}

// The steps a mode runs.
constexpr std::int32_t steps_of(ComputationMode mode) {
    return close_computation_flags(static_cast<std::int32_t>(mode)) & all_steps;
}

// The table rows by name: exact, case-sensitive. Empty when no row has the name.
constexpr std::optional<ComputationMode> computation_mode_named(std::string_view name) {
    for (const ComputationModeInfo& info : computation_mode_table) {
        if (info.name == name) {
            return info.mode;
        }
    }
    return std::nullopt;
}
constexpr std::optional<TemporalFilter> temporal_filter_named(std::string_view name) {
    for (const TemporalFilterInfo& info : temporal_filter_table) {
        if (info.name == name) {
            return info.filter;
        }
    }
    return std::nullopt;
}

constexpr std::string_view name_of(ComputationMode mode) {
    for (const ComputationModeInfo& info : computation_mode_table) {
        if (info.mode == mode) {
            return info.name;
        }
    }
    return {};
}
constexpr std::string_view name_of(TemporalFilter filter) {
    for (const TemporalFilterInfo& info : temporal_filter_table) {
        if (info.filter == filter) {
            return info.name;
        }
    }
    return {};
}

} // namespace dravix
