#include "bitmap_cases.h"

#include <utility>

namespace dravix::media::testing {

namespace {

// Colours whose gray values are worked out by hand from (77 R + 150 G + 29 B + 128) >> 8.
// Keep in step with nine_grays below.
const std::vector<Rgb> nine_colours = {
    {0, 0, 0},       // 0
    {255, 255, 255}, // 255
    {255, 0, 0},     // 77
    {0, 255, 0},     // 149
    {0, 0, 255},     // 29
    {128, 128, 128}, // 128
    {255, 255, 0},   // 226
    {200, 100, 50},  // 124
    {10, 20, 30},    // 18
};
const std::vector<std::uint8_t> nine_grays = {0, 255, 77, 149, 29, 128, 226, 124, 18};

// A 5 x 3 picture of palette indices: the odd width gives every bit count a padded row.
const std::vector<std::uint32_t> nine_indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 8, 7, 6, 5, 1};

std::vector<std::uint8_t> grays_of(const std::vector<std::uint32_t>& indices,
                                   const std::vector<std::uint8_t>& grays) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i : indices) {
        out.push_back(grays[i]);
    }
    return out;
}

std::vector<Rgb> gray_ramp() {
    std::vector<Rgb> palette;
    for (int v = 0; v < 256; ++v) {
        const auto u = static_cast<std::uint8_t>(v);
        palette.push_back({u, u, u});
    }
    return palette;
}

std::vector<Rgb> sixteen_colours() {
    std::vector<Rgb> palette = nine_colours;
    for (std::uint8_t v = 1; palette.size() < 16; v = static_cast<std::uint8_t>(v + 36)) {
        palette.push_back({v, v, v});
    }
    return palette;
}

// 0xRRGGBB values and their grays.
const std::vector<std::uint32_t> rgb15 = {0xFF0000,
                                          0x00FF00,
                                          0x0000FF,
                                          0xFFFFFF,
                                          0x000000,
                                          0x808080,
                                          0xFFFF00,
                                          0xC86432,
                                          0x0A141E,
                                          0x00FFFF,
                                          0x010203,
                                          0xFEFDFC,
                                          0x7F7F7F,
                                          0x123456,
                                          0xABCDEF};
const std::vector<std::uint8_t> rgb15_grays = {
    77, 149, 29, 255, 0, 128, 226, 124, 18, 178, 2, 253, 127, 46, 199};

std::vector<std::uint32_t> with_top_byte(std::vector<std::uint32_t> values,
                                         const std::vector<std::uint32_t>& top) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] |= top[i % top.size()] << 24;
    }
    return values;
}

// Channels swapped so that red sits in the low byte: the same words read as blue-green-red.
std::vector<std::uint32_t> red_low(const std::vector<std::uint32_t>& values) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t v : values) {
        out.push_back(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
    }
    return out;
}

// A 13 x 4 picture of runs and stretches of different values, with which the builder's encoder writes
// encoded runs, odd and even absolute runs and single pixels, in RLE8 and in RLE4 (1 2 1 2 1 2 1 is one
// encoded run there).
const std::vector<std::uint32_t> runs_indices = {
    3, 3, 3, 3, 3, 1, 2, 4, 7, 7, 0, 0, 0, // top row
    1, 2, 1, 2, 1, 2, 1, 5, 6, 8, 8, 8, 4, //
    0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, //
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, // bottom row, the first in the file
};

// A palette whose index 0 is not black, so that a pixel skipped to index 0 shows as such.
const std::vector<Rgb> gray_first = {{128, 128, 128}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
const std::vector<std::uint8_t> gray_first_grays = {128, 255, 77, 149};

BitmapSpec picture(Header header,
                   std::uint16_t bits,
                   std::int32_t width,
                   std::int32_t height,
                   std::vector<std::uint32_t> pixels) {
    BitmapSpec spec;
    spec.header = header;
    spec.bit_count = bits;
    spec.width = width;
    spec.height = height;
    spec.pixels = std::move(pixels);
    return spec;
}

// Run-length data written out by hand, bottom row first, for what the builder's encoder never writes.
BitmapSpec run_lengths(std::uint16_t bits,
                       std::int32_t width,
                       std::int32_t height,
                       std::vector<Rgb> palette,
                       std::vector<std::uint8_t> data) {
    BitmapSpec spec = picture(Header::info, bits, width, height, {});
    spec.compression = bits == 8 ? 1 : 2;
    spec.palette = std::move(palette);
    spec.rle = std::move(data);
    return spec;
}

} // namespace

std::vector<ValidCase> valid_cases() {
    std::vector<ValidCase> cases;
    const auto add = [&](std::string name, BitmapSpec spec, std::vector<std::uint8_t> expected) {
        cases.push_back({std::move(name), std::move(spec), std::move(expected)});
    };

    // Palettes.
    {
        BitmapSpec s = picture(Header::info, 1, 5, 3, {1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0});
        s.palette = {{255, 0, 0}, {0, 0, 255}};
        add("info 1-bit", s, {29, 77, 29, 77, 29, 77, 77, 29, 29, 77, 29, 29, 29, 77, 77});
        s.header = Header::core;
        add("core 1-bit", s, {29, 77, 29, 77, 29, 77, 77, 29, 29, 77, 29, 29, 29, 77, 77});
    }
    {
        // Nine colours used of sixteen: the spare nibble of each row (all ones, index 15) is no pixel.
        BitmapSpec s = picture(Header::info, 4, 5, 3, nine_indices);
        s.palette = nine_colours;
        add("info 4-bit, 9 colours", s, grays_of(nine_indices, nine_grays));
        s.header = Header::v5;
        s.top_down = true;
        add("v5 4-bit top-down", s, grays_of(nine_indices, nine_grays));
        s.header = Header::core;
        s.top_down = false;
        s.palette = sixteen_colours();
        add("core 4-bit", s, grays_of(nine_indices, nine_grays));
    }
    {
        const std::vector<std::uint32_t> levels = {
            0, 1, 2, 127, 128, 129, 254, 255, 17, 34, 51, 68, 85, 102, 119};
        std::vector<std::uint8_t> expected(levels.begin(), levels.end());
        BitmapSpec s = picture(Header::info, 8, 5, 3, levels);
        s.palette = gray_ramp();
        add("info 8-bit gray ramp", s, expected);
        s.header = Header::core;
        add("core 8-bit gray ramp", s, expected);
        s.header = Header::v4;
        add("v4 8-bit gray ramp", s, expected);
    }
    {
        BitmapSpec s = picture(Header::info, 8, 5, 3, nine_indices);
        s.palette = nine_colours;
        s.top_down = true;
        s.gap = 6; // pixel data further on than the palette's end
        add("info 8-bit top-down, 9 colours, gap", s, grays_of(nine_indices, nine_grays));
    }
    {
        BitmapSpec s = picture(Header::info, 8, 1, 1, {2});
        s.palette = nine_colours;
        add("info 8-bit 1x1", s, {77});
    }

    // 16 bits.
    {
        BitmapSpec s = picture(Header::info,
                               16,
                               5,
                               3,
                               {0x7C00,
                                0x03E0,
                                0x001F,
                                0x7FFF,
                                0x0000,
                                0x4210,
                                0xFFFF,
                                0x8000,
                                0x7C1F,
                                0x0421,
                                0x294A,
                                0x5EF7,
                                0x03FF,
                                0x7FE0,
                                0x1CE7});
        add("info 16-bit 5-5-5", s, {77, 149, 29, 255, 0, 132, 255, 0, 106, 8, 82, 189, 178, 226, 58});
    }
    {
        BitmapSpec s = picture(Header::info,
                               16,
                               5,
                               3,
                               {0xF800,
                                0x07E0,
                                0x001F,
                                0xFFFF,
                                0x0000,
                                0x8410,
                                0x0400,
                                0x8000,
                                0x0020,
                                0x0841,
                                0x4208,
                                0xFFE0,
                                0x07FF,
                                0xF81F,
                                0x39E7});
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F, 0};
        add("info 16-bit 5-6-5 bit fields",
            s,
            {77, 149, 29, 255, 0, 131, 76, 40, 2, 8, 65, 226, 178, 106, 60});
    }
    {
        // The alpha bit changes nothing.
        BitmapSpec s = picture(Header::v4,
                               16,
                               5,
                               3,
                               {0x7C00,
                                0xFC00,
                                0x03E0,
                                0x83E0,
                                0x001F,
                                0x801F,
                                0x7FFF,
                                0xFFFF,
                                0x0000,
                                0x8000,
                                0x4210,
                                0xC210,
                                0x294A,
                                0xA94A,
                                0x0421});
        s.compression = 3;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        add("v4 16-bit 1-5-5-5 with alpha",
            s,
            {77, 77, 149, 149, 29, 29, 255, 255, 0, 0, 132, 132, 82, 82, 8});
    }

    // 24 bits.
    {
        BitmapSpec s = picture(Header::info, 24, 5, 3, rgb15);
        add("info 24-bit", s, rgb15_grays);
        s.header = Header::core;
        add("core 24-bit", s, rgb15_grays);
        s.header = Header::v5;
        s.top_down = true;
        add("v5 24-bit top-down", s, rgb15_grays);
        s.header = Header::info;
        s.top_down = false;
        s.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}; // an optional palette for 8-bit displays: ignored
        add("info 24-bit with palette", s, rgb15_grays);
    }

    // 32 bits.
    {
        const std::vector<std::uint32_t> junk = {0xAB, 0x00, 0xFF, 0x12};
        add("info 32-bit", picture(Header::info, 32, 5, 3, with_top_byte(rgb15, junk)), rgb15_grays);

        BitmapSpec low = picture(Header::info, 32, 5, 3, with_top_byte(red_low(rgb15), junk));
        low.compression = 3;
        low.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
        add("info 32-bit bit fields, red low", low, rgb15_grays);

        BitmapSpec alpha = picture(Header::info, 32, 5, 3, with_top_byte(rgb15, junk));
        alpha.compression = 6;
        alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        add("info 32-bit alpha bit fields", alpha, rgb15_grays);
        alpha.header = Header::v5;
        alpha.compression = 3;
        add("v5 32-bit bit fields with alpha", alpha, rgb15_grays);
    }
    {
        BitmapSpec s = picture(Header::v4,
                               32,
                               5,
                               3,
                               {0x3FF00000,
                                0x000FFC00,
                                0x000003FF,
                                0x3FFFFFFF,
                                0x00000000,
                                0x20080200,
                                0xC0000000,
                                0xFFFFFFFF,
                                0x10040100,
                                0x00100401,
                                0x3FF80000,
                                0x0007FE00,
                                0x000001FF,
                                0x2AAAAAAA,
                                0x15555555});
        s.compression = 3;
        s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
        add("v4 32-bit 10-10-10", s, {77, 149, 29, 255, 0, 128, 0, 255, 64, 0, 152, 89, 14, 170, 85});
    }

    // Run-length encoded, as the builder encodes the pixels.
    {
        BitmapSpec s = picture(Header::info, 8, 13, 4, runs_indices);
        s.compression = 1;
        s.palette = nine_colours;
        add("info RLE8", s, grays_of(runs_indices, nine_grays));
        s.header = Header::v4;
        add("v4 RLE8", s, grays_of(runs_indices, nine_grays));
        s.header = Header::v5;
        s.image_size = 0; // not given: the data runs to the end of the file
        add("v5 RLE8, image size 0", s, grays_of(runs_indices, nine_grays));

        // Nine colours: the spare nibble of a one-pixel run (index 15) is no pixel.
        s.header = Header::info;
        s.bit_count = 4;
        s.compression = 2;
        s.image_size.reset();
        add("info RLE4, 9 colours", s, grays_of(runs_indices, nine_grays));
        s.header = Header::v5;
        s.palette = sixteen_colours();
        add("v5 RLE4", s, grays_of(runs_indices, nine_grays));

        BitmapSpec one = picture(Header::info, 8, 1, 1, {2});
        one.compression = 1;
        one.palette = nine_colours;
        add("info RLE8 1x1", one, {77});
    }

    // Run-length encoded by hand: deltas, early ends, absolute runs of every padding, runs into the
    // row padding.
    {
        const std::vector<std::uint32_t> indices = {
            1, 0, 0, 0, 0, 0, // an end of bitmap skips the rest
            0, 0, 0, 0, 0, 0, // an end of line skips the whole row
            0, 0, 0, 0, 3, 3, // a delta skips to column 4, an end of line the rest of the row
            2, 2, 0, 0, 0, 0, // bottom row
        };
        add("RLE8 deltas and early ends skip to index 0",
            run_lengths(8, 6, 4, gray_first, {2, 2,       // row 0: two pixels of index 2
                                              0, 2, 2, 1, // delta: two right, one up
                                              2, 3,       // row 1, columns 4 and 5
                                              0, 0,       // end of line
                                              0, 0,       // end of line: row 2 skipped
                                              1, 1,       // row 3, column 0
                                              0, 2, 0, 0, // delta by nothing
                                              0, 1}),     // end of bitmap
            grays_of(indices, gray_first_grays));
    }
    add("RLE8 absolute runs, even and odd, and data after the end of bitmap",
        run_lengths(8, 7, 2, nine_colours, {0,    4,    1,    2,   3, 4,    // row 0: four, no padding
                                            0,    3,    5,    6,   7, 0xFF, // three and a padding byte
                                            0,    0,                        // end of line
                                            0,    3,    8,    0,   1, 0xFF, // row 1
                                            2,    5,                        // columns 3 and 4
                                            0,    2,    2,    0,            // delta to the end of the row
                                            0,    1,                        // end of bitmap
                                            0xAA, 0xBB, 0xCC, 0xDD}), // within the image size, and ignored
        grays_of({8, 0, 1, 5, 5, 0, 0, 1, 2, 3, 4, 5, 6, 7}, nine_grays));
    add("RLE4 absolute runs and nibble pairs",
        run_lengths(4,
                    7,
                    2,
                    nine_colours,
                    {0, 3,    0x12, 0x3F,             // row 0: three nibbles in two bytes, a spare nibble
                     0, 4,    0x45, 0x67,             // four nibbles
                     0, 0,                            // end of line
                     0, 5,    0x81, 0x23, 0x4F, 0xFF, // row 1: five nibbles in three bytes and padding
                     2, 0x56,                         // an encoded run of two different values
                     0, 1}),
        grays_of({8, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7}, nine_grays));
    // Rows padded to 32-bit words hold 8 pixels here. The padding's indices lie beyond the palette and are
    // never read.
    add("RLE8 runs into the row padding, an end of line after every row",
        run_lengths(8,
                    5,
                    2,
                    nine_colours,
                    {5,
                     2,
                     3,
                     0xFF,
                     0,
                     0, // row 0: five pixels, three of padding
                     3,
                     1,
                     5,
                     0,
                     0,
                     0, // row 1: three pixels, two more and three of padding
                     0,
                     1}),
        grays_of({1, 1, 1, 0, 0, 2, 2, 2, 2, 2}, nine_grays));
    add("RLE4 runs into the row padding",
        run_lengths(4,
                    5,
                    1,
                    nine_colours,
                    {7,
                     0x12, // five pixels and two of padding
                     1,
                     0xF0, // the last pixel of padding: index 15
                     0,
                     1}),
        grays_of({1, 2, 1, 2, 1}, nine_grays));
    return cases;
}

} // namespace dravix::media::testing
