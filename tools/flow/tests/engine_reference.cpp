#include "engine_reference.h"

#include <dravix/dravix.h>

#include <cmath>
#include <limits>

namespace dravix::flow::testing {
namespace {

struct StatisticColumns {
    Statistic statistic;
    std::vector<std::string> names;
};

// The order of the entries, and of the names within each, is the column order that
// record_columns_of returns. reference_run spells the same names again as its map keys, so a
// renamed column has to change in both places.
const std::vector<StatisticColumns>& statistic_columns() {
    static const std::vector<StatisticColumns> columns = {
        {Statistic::flow_mean, {"valid_pixels", "flow_mean_u", "flow_mean_v"}},
        {Statistic::flow_variance, {"flow_variance_u", "flow_variance_v"}},
        {Statistic::spatial_mean, {"spatial_mean_x", "spatial_mean_y"}},
        {Statistic::spatial_variance, {"spatial_variance_x", "spatial_variance_y"}},
        {Statistic::energy_statistics,
         {"energy", "energy_x", "energy_y", "energy_mu20", "energy_mu02", "energy_mu11"}},
        {Statistic::affine_model,
         {"affine_p1", "affine_p2", "affine_p3", "affine_p4", "affine_p5", "affine_p6", "affine_singular"}},
    };
    return columns;
}

// Empty for an image the mode does not make.
template <typename T>
std::vector<T> copy_of(ImageView<const T> image) {
    return image.empty() ? std::vector<T>() : std::vector<T>(image.data, image.data + image.pixel_count());
}

} // namespace

std::vector<std::string> record_columns_of(ComputationMode mode) {
    std::vector<std::string> names = {"index", "timestamp", "motion_index"};
    for (const StatisticColumns& c : statistic_columns()) {
        if (serves(mode, c.statistic)) {
            names.insert(names.end(), c.names.begin(), c.names.end());
        }
    }
    return names;
}

std::vector<ReferenceFrame> reference_run(const std::vector<Picture>& frames,
                                          std::int32_t width,
                                          std::int32_t height,
                                          ComputationMode mode,
                                          TemporalFilter filter,
                                          const Picture* region) {
    FlowEngine engine;
    if (!engine.configure(width, height, mode, filter)) {
        return {};
    }
    std::vector<ReferenceFrame> results;
    for (const Picture& frame : frames) {
        engine.process_frame(describe_frame(width, height, width, frame.data()));
        if (region != nullptr) {
            // Outside the region, each image at 0.
            const auto clear = [&](auto image) {
                for (std::int32_t y = 0; y < height; ++y) {
                    for (std::int32_t x = 0; x < width; ++x) {
                        if ((*region)[static_cast<std::size_t>(y * width + x)] == 0) {
                            image.at(x, y) = {};
                        }
                    }
                }
            };
            clear(engine.writable(engine.validdatamask()));
            clear(engine.writable(engine.horzflow()));
            clear(engine.writable(engine.vertflow()));
            clear(engine.writable(engine.flowmagnitude()));
            clear(engine.writable(engine.squaredtimederiv()));
            clear(engine.writable(engine.squaredhorzderiv()));
            clear(engine.writable(engine.squaredvertderiv()));
            clear(engine.writable(engine.horzvertderiv()));
            clear(engine.writable(engine.horztimederiv()));
            clear(engine.writable(engine.verttimederiv()));
        }
        ReferenceFrame r;
        r.horzflow = copy_of(engine.horzflow());
        r.vertflow = copy_of(engine.vertflow());
        r.flowmagnitude = copy_of(engine.flowmagnitude());
        r.validdatamask = copy_of(engine.validdatamask());
        auto& v = r.values;
        double a = 0.0;
        double b = 0.0;
        if (serves(mode, Statistic::flow_mean)) {
            engine.flow_mean(engine.horzflow(), engine.vertflow(), a, b);
            v["valid_pixels"] = engine.valid_pixel_count();
            v["flow_mean_u"] = a;
            v["flow_mean_v"] = b;
        }
        if (serves(mode, Statistic::flow_variance)) {
            engine.flow_variance(engine.horzflow(), engine.vertflow(), a, b);
            v["flow_variance_u"] = a;
            v["flow_variance_v"] = b;
        }
        if (serves(mode, Statistic::spatial_mean)) {
            engine.spatial_mean(engine.flowmagnitude(), a, b);
            v["spatial_mean_x"] = a;
            v["spatial_mean_y"] = b;
        }
        if (serves(mode, Statistic::spatial_variance)) {
            engine.spatial_variance(engine.flowmagnitude(), a, b);
            v["spatial_variance_x"] = a;
            v["spatial_variance_y"] = b;
        }
        if (serves(mode, Statistic::energy_statistics)) {
            std::array<double, 6> e{};
            engine.energy_statistics(e);
            const char* names[] = {
                "energy", "energy_x", "energy_y", "energy_mu20", "energy_mu02", "energy_mu11"};
            for (std::size_t i = 0; i < 6; ++i) {
                v[names[i]] = e[i];
            }
        }
        if (serves(mode, Statistic::affine_model)) {
            std::array<float, 6> p{};
            const bool fitted = engine.fit_affine_model(p);
            for (std::size_t i = 0; i < 6; ++i) {
                v["affine_p" + std::to_string(i + 1)] =
                    fitted ? p[i] : std::numeric_limits<double>::quiet_NaN();
            }
            v["affine_singular"] = fitted ? 0.0 : 1.0;
        }
        results.push_back(std::move(r));
    }
    return results;
}

} // namespace dravix::flow::testing
