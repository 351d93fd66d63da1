// The README's picture of the dense flow: a pair of the benchmark's suite (scripts/lib/dense_suite.py),
// side by side as PNG: the earlier frame, the true flow, Dravix's dense flow and the engine's normal
// flow (of the pair, its second frame), all colour-coded on one scale, the largest true motion.
//
//   dravix_dense_picture <suite folder> <pair name> <out.png>
#include <dravix/dense_flow.h>
#include <dravix/flow_engine.h>
#include <dravix/media/flow_colour.h>
#include <dravix/media/png_writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Returns the pixels with no padding between rows and the size through the two references. That is
// why the width also serves as the row step when the frames are described later.
std::vector<std::uint8_t> read_pgm(const std::string& path, std::int32_t& width, std::int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Takes the single whitespace byte that ends the header, so that the next read starts at the
    // first pixel.
    in.get();
    if (!in || magic != "P5" || maxval != 255 || width <= 0 || height <= 0) {
        throw std::runtime_error("not an 8-bit PGM: " + path);
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!in) {
        throw std::runtime_error("short PGM: " + path);
    }
    return pixels;
}

} // namespace

// Computes both flows first and then fills the picture panel by panel. Failures inside the try
// block end in one message and exit code 1, while a wrong number of arguments returns 2.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <suite folder> <pair name> <out.png>\n", argv[0]);
        return 2;
    }
    try {
        const std::string base = std::string(argv[1]) + "/" + argv[2];
        std::int32_t w = 0;
        std::int32_t h = 0;
        const std::vector<std::uint8_t> a = read_pgm(base + "-a.pgm", w, h);
        const std::vector<std::uint8_t> b = read_pgm(base + "-b.pgm", w, h);
        std::ifstream flo(base + ".flo", std::ios::binary);
        char header[12];
        // The 12 bytes are the tag, width and height. Reading them moves the stream to the first
        // float pair, and the one test below covers both reads.
        flo.read(header, 12);
        std::vector<float> truth(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2);
        flo.read(reinterpret_cast<char*>(truth.data()), static_cast<std::streamsize>(truth.size() * 4));
        if (!flo) {
            throw std::runtime_error("short .flo file: " + base + ".flo");
        }
        const std::size_t n = truth.size() / 2;
        std::vector<float> tu(n);
        std::vector<float> tv(n);
        float largest = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            // The file stores u and v alternately, while the colour coding takes two separate
            // planes.
            tu[i] = truth[2 * i];
            tv[i] = truth[2 * i + 1];
            // The longest true vector sets the scale of all three flow panels, so one colour means
            // the same motion in each. A vector of (3, 4) has length 5.
            largest = std::max(largest, std::hypot(tu[i], tv[i]));
        }

        dravix::DenseFlow dense;
        if (!dense.compute(dravix::describe_frame(w, h, w, a.data()),
                           dravix::describe_frame(w, h, w, b.data()))) {
            throw std::runtime_error(dense.error());
        }
        // The normal flow of the same pair: the engine's recursive filter over the two frames.
        dravix::FlowEngine engine;
        // The width is tested first, so configure is not called for one such as 642, which leaves
        // a remainder of 2.
        if (w % 4 != 0 || !engine.configure(w, h)) {
            throw std::runtime_error("the engine takes no frames of this size here");
        }
        // The frames must go in by time, earlier first, because the engine's filter carries its
        // state from one to the next. The images read below are those left by the second.
        engine.process_frame(dravix::describe_frame(w, h, w, a.data()));
        engine.process_frame(dravix::describe_frame(w, h, w, b.data()));

        // Four panels in a row, a gap of 8 black columns between them.
        const std::int32_t gap = 8;
        // For frames 640 wide this is 4 * 640 + 3 * 8 = 2584 columns. The zero fill below leaves
        // the gaps black.
        const std::int32_t total = 4 * w + 3 * gap;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(total) * static_cast<std::size_t>(h) * 3, 0);
        std::vector<std::uint8_t> panel(n * 3);
        // Copies one row at a time, because a row of the picture is longer than a row of the
        // panel. With frames 640 wide, panel 2 starts at column 2 * 648 = 1296.
        const auto place = [&](int index) {
            for (std::int32_t y = 0; y < h; ++y) {
                std::copy_n(panel.data() + static_cast<std::size_t>(y) * w * 3,
                            static_cast<std::size_t>(w) * 3,
                            out.data() + (static_cast<std::size_t>(y) * total + index * (w + gap)) * 3);
            }
        };
        for (std::size_t i = 0; i < n; ++i) {
            // Equal red, green and blue values show the grey frame in the colour picture.
            panel[3 * i] = panel[3 * i + 1] = panel[3 * i + 2] = a[i];
        }
        place(0);
        // The same panel buffer serves all four images, so each must be placed before the next is
        // drawn over it.
        dravix::media::colour_code_flow(tu.data(), tv.data(), nullptr, w, h, largest, panel.data());
        place(1);
        dravix::media::colour_code_flow(dense.u().data, dense.v().data, nullptr, w, h, largest, panel.data());
        place(2);
        // Only this flow comes with a mask of valid pixels. The true and the dense flow pass null
        // in its place.
        dravix::media::colour_code_flow(engine.horzflow().data,
                                        engine.vertflow().data,
                                        engine.validdatamask().data,
                                        w,
                                        h,
                                        largest,
                                        panel.data());
        place(3);
        // The last argument is the length of a row in bytes, so 2584 columns of three channels
        // give 7752.
        dravix::media::write_png(argv[3], total, h, 3, out.data(), static_cast<std::ptrdiff_t>(total) * 3);
        std::printf("%s: %dx%d, scale %.2f px\n", argv[3], total, h, static_cast<double>(largest));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dravix_dense_picture: %s\n", e.what());
        return 1;
    }
    return 0;
}
