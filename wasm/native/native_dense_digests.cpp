// dravix_native_dense_digests: pushes raw 8-bit gray frames (back to back, columns x lines bytes each)
// through the native DenseFlow and prints, per frame from the second on, one JSON line with the
// digests of u, v and the confidence, the affine fit (null when singular), and the scale and the digest
// of the colour-coded flow (RGB) of dravix-flow's --flow dense pictures. The wasm tests compare
// the JavaScript DenseFlow and denseFlow with these lines.
//
//   dravix_native_dense_digests COLUMNS LINES FINEST_LEVEL PATCH_STRIDE ITERATIONS SMOOTHING FRAMES.raw
#include "image_digest.h"

#include <dravix/dense_flow.h>
#include <dravix/frame.h>
#include <dravix/media/flow_colour.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace dravix;

std::string digest(const ImageView<const float>& image) {
    return wasm::image_digest(image.data, image.pixel_count() * sizeof(float));
}

std::int32_t whole(const char* text) {
    return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::cerr << "usage: dravix_native_dense_digests COLUMNS LINES FINEST_LEVEL PATCH_STRIDE ITERATIONS "
                     "SMOOTHING FRAMES.raw\n";
        return 2;
    }
    const std::int32_t columns = whole(argv[1]);
    const std::int32_t lines = whole(argv[2]);
    DenseFlowOptions options;
    options.finest_level = whole(argv[3]);
    options.patch_stride = whole(argv[4]);
    options.iterations = whole(argv[5]);
    options.smoothing = whole(argv[6]);
    DenseFlow flow(options);
    if (!flow.configure(columns, lines)) {
        std::cerr << "dravix_native_dense_digests: " << flow.error() << "\n";
        return 2;
    }
    std::ifstream in(argv[7], std::ios::binary);
    if (!in) {
        std::cerr << "dravix_native_dense_digests: cannot open " << argv[7] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines));
    for (int index = 0;
         in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
         ++index) {
        if (!flow.push(describe_frame(columns, lines, columns, frame.data()))) {
            std::cerr << "dravix_native_dense_digests: " << flow.error() << "\n";
            return 1;
        }
        if (!flow.has_flow()) {
            continue;
        }
        std::array<float, 6> p{};
        std::string affine = "null";
        if (flow.fit_affine(p)) {
            affine = "[";
            for (std::size_t i = 0; i < p.size(); ++i) {
                char text[64];
                affine.append(i == 0 ? "" : ",")
                    .append(text, std::to_chars(text, text + sizeof text, static_cast<double>(p[i])).ptr);
            }
            affine += "]";
        }
        const std::vector<std::uint8_t> valid(frame.size(), 255);
        const float scale =
            media::robust_max_radius(flow.u().data, flow.v().data, valid.data(), columns, lines);
        std::vector<std::uint8_t> rgb(frame.size() * 3);
        media::colour_code_flow(
            flow.u().data, flow.v().data, valid.data(), columns, lines, scale, rgb.data());
        char scale_text[64];
        const std::string scale_shown(
            scale_text,
            std::to_chars(scale_text, scale_text + sizeof scale_text, static_cast<double>(scale)).ptr);
        std::cout << "{\"index\":" << index << ",\"u\":\"" << digest(flow.u()) << "\",\"v\":\""
                  << digest(flow.v()) << "\",\"confidence\":\"" << digest(flow.confidence())
                  << "\",\"affine\":" << affine << ",\"flow_scale\":" << scale_shown << ",\"flow_colours\":\""
                  << wasm::image_digest(rgb.data(), rgb.size()) << "\"}\n";
    }
    return 0;
}
