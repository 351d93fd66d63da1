// The C++ engine on the frames the Python tests hand it, so that the module can be compared with the
// engine itself. Built by the tests against the installed engine (pkg-config dravix).
//
//   reference_engine <input> <output>
//
// input:  one text line "columns lines mode temporal timesmoothdecay frames", then per frame three
//         float32 (minvalidtimederiv, minvalidgrad, minvalidflowmag) and columns x lines bytes.
// output: per frame, the served images in image-table order (raw elements, rows contiguous), then the
//         statistics that the mode serves, in statistics-table order: the fit as six float32 and an
//         int32 (1 fitted, 0 singular), the energy statistics as six doubles, every other as two.
#include <dravix/dravix.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

template <typename T>
void put(std::ofstream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <std::size_t... K>
void put_images(std::ofstream& out, const dravix::FlowEngine& engine, std::index_sequence<K...>) {
    const auto put_view = [&](auto view) {
        out.write(reinterpret_cast<const char*>(view.data),
                  static_cast<std::streamsize>(view.pixel_count() * sizeof *view.data));
    };
    (put_view(engine.view<dravix::served_images[K]>()), ...);
}

void put_statistic(std::ofstream& out, dravix::FlowEngine& engine, dravix::Statistic statistic) {
    double a = 0.0;
    double b = 0.0;
    switch (statistic) {
    case dravix::Statistic::affine_model: {
        std::array<float, 6> p{};
        const std::int32_t fitted = engine.fit_affine_model(p) ? 1 : 0;
        put(out, p);
        put(out, fitted);
        return;
    }
    case dravix::Statistic::energy_statistics: {
        std::array<double, 6> s{};
        engine.energy_statistics(s);
        put(out, s);
        return;
    }
    case dravix::Statistic::flow_mean:
        engine.flow_mean(engine.horzflow(), engine.vertflow(), a, b);
        break;
    case dravix::Statistic::flow_variance:
        engine.flow_variance(engine.horzflow(), engine.vertflow(), a, b);
        break;
    case dravix::Statistic::spatial_mean:
        engine.spatial_mean(engine.flowmagnitude(), a, b);
        break;
    case dravix::Statistic::spatial_variance:
        engine.spatial_variance(engine.flowmagnitude(), a, b);
        break;
    }
    put(out, a);
    put(out, b);
}

int fail(const char* message) {
    std::fprintf(stderr, "reference_engine: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: reference_engine <input> <output>");
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::string mode_name;
    std::string filter_name;
    float decay = 0.0f;
    int frames = 0;
    if (!(in >> columns >> lines >> mode_name >> filter_name >> decay >> frames) || in.get() != '\n') {
        return fail("bad header");
    }
    const auto mode = dravix::computation_mode_named(mode_name);
    const auto filter = dravix::temporal_filter_named(filter_name);
    if (!mode || !filter) {
        return fail("unknown mode or filter");
    }
    dravix::Settings settings;
    settings.timesmoothdecay = decay;
    dravix::FlowEngine engine;
    if (!engine.configure(columns, lines, *mode, *filter, settings)) {
        return fail("configure failed");
    }
    std::ofstream out(argv[2], std::ios::binary);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines));
    for (int f = 0; f < frames; ++f) {
        std::array<float, 3> thresholds{};
        in.read(reinterpret_cast<char*>(thresholds.data()), sizeof thresholds);
        in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        if (!in) {
            return fail("input ends early");
        }
        settings.minvalidtimederiv = thresholds[0];
        settings.minvalidgrad = thresholds[1];
        settings.minvalidflowmag = thresholds[2];
        if (!engine.set_settings(settings)) {
            return fail("thresholds refused");
        }
        if (!engine.process_frame(dravix::describe_frame(columns, lines, columns, pixels.data()))) {
            return fail("process_frame failed");
        }
        put_images(out, engine, std::make_index_sequence<dravix::served_image_count>{});
        for (const dravix::StatisticInfo& info : dravix::statistics_table) {
            if (dravix::serves(*mode, info.statistic)) {
                put_statistic(out, engine, info.statistic);
            }
        }
    }
    return out.good() ? 0 : fail("cannot write the output");
}
