// The legend of the flow colour coding: the wheel, and axes that say which way x and y point.
#include "colour_wheel.h"
#include "dravix/media/error.h"
#include "dravix/media/flow_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace dravix::media {
namespace {

constexpr std::uint8_t axis_gray = 160;

// 5 x 7 glyphs of the two axis letters, one string per row, '#' for ink.
constexpr std::array<const char*, 7> glyph_x = {
    ".....",
    ".....",
    "#...#",
    ".#.#.",
    "..#..",
    ".#.#.",
    "#...#",
};
constexpr std::array<const char*, 7> glyph_y = {
    ".....",
    ".....",
    "#...#",
    "#...#",
    ".####",
    "....#",
    ".###.",
};

class Canvas {
  public:
    explicit Canvas(RgbImage& image) : image_(image) {}

    void gray(std::int32_t x, std::int32_t y) {
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) {
            return;
        }
        std::uint8_t* p =
            image_.pixels.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                                        static_cast<std::size_t>(x));
        p[0] = p[1] = p[2] = axis_gray;
    }

    void block(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h) {
        for (std::int32_t y = y0; y < y0 + h; ++y) {
            for (std::int32_t x = x0; x < x0 + w; ++x) {
                gray(x, y);
            }
        }
    }

    // A glyph with its top-left corner at (x0, y0), each dot `scale` pixels square.
    void glyph(const std::array<const char*, 7>& rows, std::int32_t x0, std::int32_t y0, std::int32_t scale) {
        for (std::int32_t r = 0; r < 7; ++r) {
            for (std::int32_t c = 0; c < 5; ++c) {
                if (rows[static_cast<std::size_t>(r)][c] == '#') {
                    block(x0 + c * scale, y0 + r * scale, scale, scale);
                }
            }
        }
    }

  private:
    RgbImage& image_;
};

} // namespace

RgbImage colour_wheel_legend(std::int32_t size) {
    if (size < 32 || size > 4096) {
        throw Error("colour wheel legend: the size must be 32 to 4096 pixels, not " + std::to_string(size));
    }
    RgbImage image;
    image.width = size;
    image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, 0);

    // The centre is a pixel, so that the pixel at offset (dx, dy) shows flow (dx, dy) exactly.
    const std::int32_t centre = size / 2;
    const std::int32_t radius = size * 36 / 100;
    const auto radius_f = static_cast<float>(radius);
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x < size; ++x) {
            const auto dx = static_cast<float>(x - centre);
            const auto dy = static_cast<float>(y - centre);
            if (dx * dx + dy * dy <= radius_f * radius_f) {
                detail::flow_colour(dx,
                                    dy,
                                    radius_f,
                                    image.pixels.data() +
                                        3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                             static_cast<std::size_t>(x)));
            }
        }
    }

    // Axes outside the wheel, from its rim (with a pixel of gap) to near the edge.
    Canvas canvas(image);
    const std::int32_t thickness = std::max(1, size / 256);
    const std::int32_t half = thickness / 2;
    const std::int32_t gap = radius + 2;
    const std::int32_t reach = size * 47 / 100;
    for (std::int32_t d = gap; d <= reach; ++d) {
        canvas.block(centre + d, centre - half, 1, thickness); // +x
        canvas.block(centre - d, centre - half, 1, thickness); // -x
        canvas.block(centre - half, centre + d, thickness, 1); // +y
        canvas.block(centre - half, centre - d, thickness, 1); // -y
    }
    // Arrowheads at the positive ends: filled triangles pointing right and down.
    const std::int32_t head = std::max(3, size / 40);
    for (std::int32_t k = 0; k < head; ++k) {
        canvas.block(centre + reach - k, centre - k, 1, 2 * k + 1);
        canvas.block(centre - k, centre + reach - k, 2 * k + 1, 1);
    }
    // The letters, beside the arrowheads.
    const std::int32_t scale = std::max(1, size / 128);
    canvas.glyph(glyph_x, centre + reach - 5 * scale, centre - head - 8 * scale, scale);
    canvas.glyph(glyph_y, centre + head + 2 * scale, centre + reach - 7 * scale, scale);
    return image;
}

} // namespace dravix::media
