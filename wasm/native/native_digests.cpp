// dravix_native_digests: runs raw 8-bit gray frames (back to back, columns x lines bytes each) through
// the native engine and prints, per frame, one JSON line with the digest of every served image and the
// statistics the mode serves, in the order dravix-flow asks for them; where the mode computes the
// flow, also the scale and the digest of the colour-coded flow (RGB) of dravix-flow's pictures. The wasm
// tests compare the binding and the page with these lines.
//
//   dravix_native_digests COLUMNS LINES MODE TEMPORAL MINVALIDTIMEDERIV MINVALIDGRAD MINVALIDFLOWMAG
//                         TIMESMOOTHDECAY FRAMES.raw
#include "engine_options.h"
#include "image_digest.h"

#include <dravix/flow_engine.h>
#include <dravix/frame.h>
#include <dravix/images.h>
#include <dravix/media/flow_colour.h>
#include <dravix/statistics.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dravix;

// A double in its shortest exact form; null when it is not finite (JSON has no NaN).
std::string number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[64];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

struct ImageBytes {
    std::string_view name;
    const void* data;
    std::size_t bytes;
};

template <std::size_t... K>
std::array<ImageBytes, served_image_count> served_bytes(const FlowEngine& engine, std::index_sequence<K...>) {
    return {ImageBytes{info_of(served_images[K]).name,
                       engine.view<served_images[K]>().data,
                       engine.view<served_images[K]>().pixel_count() *
                           element_size(info_of(served_images[K]).element)}...};
}

std::string digests(const FlowEngine& engine) {
    std::string line;
    for (const ImageBytes& image : served_bytes(engine, std::make_index_sequence<served_image_count>{})) {
        line.append(line.empty() ? "\"" : ",\"").append(image.name).append("\":\"");
        line.append(wasm::image_digest(image.data, image.bytes)).append("\"");
    }
    return line;
}

void add(std::string& record, const char* name, double value) {
    record += (record.empty() ? "\"" : ",\"") + std::string(name) + "\":" + number(value);
}

// The statistics of one frame under dravix-flow's column names, asked for in its order.
std::string statistics(FlowEngine& engine, ComputationMode mode) {
    std::string r;
    if (serves(mode, Statistic::flow_mean)) {
        double u = 0.0, v = 0.0;
        engine.flow_mean(engine.horzflow(), engine.vertflow(), u, v);
        add(r, "valid_pixels", engine.valid_pixel_count());
        add(r, "flow_mean_u", u);
        add(r, "flow_mean_v", v);
    }
    if (serves(mode, Statistic::flow_variance)) {
        double u = 0.0, v = 0.0;
        engine.flow_variance(engine.horzflow(), engine.vertflow(), u, v);
        add(r, "flow_variance_u", u);
        add(r, "flow_variance_v", v);
    }
    if (serves(mode, Statistic::spatial_mean)) {
        double x = 0.0, y = 0.0;
        engine.spatial_mean(engine.flowmagnitude(), x, y);
        add(r, "spatial_mean_x", x);
        add(r, "spatial_mean_y", y);
    }
    if (serves(mode, Statistic::spatial_variance)) {
        double x = 0.0, y = 0.0;
        engine.spatial_variance(engine.flowmagnitude(), x, y);
        add(r, "spatial_variance_x", x);
        add(r, "spatial_variance_y", y);
    }
    if (serves(mode, Statistic::energy_statistics)) {
        std::array<double, 6> e{};
        engine.energy_statistics(e);
        const char* names[] = {"energy", "energy_x", "energy_y", "energy_mu20", "energy_mu02", "energy_mu11"};
        for (std::size_t i = 0; i < e.size(); ++i) {
            add(r, names[i], e[i]);
        }
    }
    if (serves(mode, Statistic::affine_model)) {
        std::array<float, 6> p{};
        const bool fitted = engine.fit_affine_model(p);
        const char* names[] = {"affine_p1", "affine_p2", "affine_p3", "affine_p4", "affine_p5", "affine_p6"};
        for (std::size_t i = 0; i < p.size(); ++i) {
            add(r, names[i], fitted ? static_cast<double>(p[i]) : NAN);
        }
        add(r, "affine_singular", fitted ? 0.0 : 1.0);
    }
    return r;
}

// ,"flow_scale":S,"flow_colours":"DIGEST" where the mode computes the flow; empty elsewhere.
std::string colours(const FlowEngine& engine, ComputationMode mode) {
    if (!runs(steps_of(mode), Step::flow_components)) {
        return {};
    }
    const std::int32_t width = engine.columns();
    const std::int32_t height = engine.lines();
    const float scale = media::robust_max_radius(
        engine.horzflow().data, engine.vertflow().data, engine.validdatamask().data, width, height);
    std::vector<std::uint8_t> rgb(engine.horzflow().pixel_count() * 3);
    media::colour_code_flow(engine.horzflow().data,
                            engine.vertflow().data,
                            engine.validdatamask().data,
                            width,
                            height,
                            scale,
                            rgb.data());
    return ",\"flow_scale\":" + number(static_cast<double>(scale)) + ",\"flow_colours\":\"" +
           wasm::image_digest(rgb.data(), rgb.size()) + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 + static_cast<int>(wasm::setting_count)) {
        std::cerr
            << "usage: dravix_native_digests COLUMNS LINES MODE TEMPORAL MINVALIDTIMEDERIV MINVALIDGRAD "
               "MINVALIDFLOWMAG TIMESMOOTHDECAY FRAMES.raw\n";
        return 2;
    }
    const double columns = std::strtod(argv[1], nullptr);
    const double lines = std::strtod(argv[2], nullptr);
    wasm::EngineOptions options;
    std::string refusal = wasm::checked_size(columns, lines);
    if (refusal.empty()) {
        // The settings in the order of settings_table, as the usage line gives them.
        std::array<double, wasm::setting_count> settings{};
        for (std::size_t i = 0; i < settings.size(); ++i) {
            settings[i] = std::strtod(argv[5 + i], nullptr);
        }
        refusal = wasm::checked_options(argv[3], argv[4], settings, options);
    }
    if (!refusal.empty()) {
        std::cerr << "dravix_native_digests: " << refusal << "\n";
        return 2;
    }
    const auto width = static_cast<std::int32_t>(columns);
    const auto height = static_cast<std::int32_t>(lines);
    FlowEngine engine;
    if (!wasm::configure_engine(engine, width, height, options)) {
        std::cerr << "dravix_native_digests: cannot configure the engine\n";
        return 1;
    }
    std::ifstream in(argv[9], std::ios::binary);
    if (!in) {
        std::cerr << "dravix_native_digests: cannot open " << argv[9] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int index = 0;
         in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
         ++index) {
        engine.process_frame(describe_frame(width, height, width, frame.data()));
        std::cout << "{\"index\":" << index << ",\"digests\":{" << digests(engine) << "},\"record\":{"
                  << statistics(engine, options.mode) << "}" << colours(engine, options.mode) << "}\n";
    }
    return 0;
}
