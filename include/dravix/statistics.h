// The region statistics and the affine fit: which computation modes serve each, and what a client is
// told when its mode does not. The engine computes any of them on whatever its images hold; the
// component, the sequence tool and the Python module refuse a statistic the mode does not serve with
// the message of this table.
#pragma once

#include <dravix/modes.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace dravix {

enum class Statistic {
    affine_model,
    flow_mean,
    flow_variance,
    spatial_mean,
    spatial_variance,
    energy_statistics,
};

struct StatisticInfo {
    Statistic statistic;
    std::string_view name;
    std::int32_t modes;  // the ComputationMode bits that serve it
    const char* refusal; // what a client of another mode is told
};

constexpr std::int32_t operator|(ComputationMode a, ComputationMode b) {
    return static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b);
}
constexpr std::int32_t operator|(std::int32_t a, ComputationMode b) {
    return a | static_cast<std::int32_t>(b);
}

// Columns: statistic, name, the modes that serve it, the refusal. The fit is served wherever the
// products could exist, "changedetection" included, whose frames write no product: its fit then
// always finds the normal equations singular. The energy statistics leave out "crossproducts" and
// "squaredgradient", although both write the squared time derivative.
inline constexpr StatisticInfo statistics_table[] = {
    {Statistic::affine_model,
     "affine_model",
     ComputationMode::changedetection | ComputationMode::crossproducts | ComputationMode::squaredgradient |
         ComputationMode::flowvalidation | ComputationMode::flowmagnitude | ComputationMode::dravix |
         ComputationMode::all,
     "Computation mode does not allow affine model adjustment."},
    {Statistic::flow_mean,
     "flow_mean",
     ComputationMode::dravix | ComputationMode::all,
     "Computation mode does not allow flow mean computation."},
    {Statistic::flow_variance,
     "flow_variance",
     ComputationMode::dravix | ComputationMode::all,
     "Computation mode does not allow flow variance computation."},
    {Statistic::spatial_mean,
     "spatial_mean",
     ComputationMode::flowmagnitude | ComputationMode::all,
     "Computation mode does not allow spatial mean computation."},
    {Statistic::spatial_variance,
     "spatial_variance",
     ComputationMode::flowmagnitude | ComputationMode::all,
     "Computation mode does not allow spatial variance computation."},
    {Statistic::energy_statistics,
     "energy_statistics",
     ComputationMode::changedetection | ComputationMode::flowvalidation | ComputationMode::flowmagnitude |
         ComputationMode::dravix | ComputationMode::all,
     "Computation mode does not allow energy statistics."},
};

constexpr const StatisticInfo& info_of(Statistic statistic) {
    return statistics_table[static_cast<std::size_t>(statistic)];
}

// Whether `mode` serves `statistic`.
constexpr bool serves(ComputationMode mode, Statistic statistic) {
    return (info_of(statistic).modes & static_cast<std::int32_t>(mode)) != 0;
}

// Raised by the affine fit when its normal equations are singular.
inline constexpr char affine_model_undetermined[] = "Affine model cannot be determined for this frame.";

namespace detail {
constexpr bool statistics_table_in_enum_order() {
    for (std::size_t i = 0; i < std::size(statistics_table); ++i) {
        if (static_cast<std::size_t>(statistics_table[i].statistic) != i) {
            return false;
        }
    }
    return true;
}
static_assert(statistics_table_in_enum_order(), "statistics_table rows must follow the order of Statistic");
} // namespace detail

} // namespace dravix
