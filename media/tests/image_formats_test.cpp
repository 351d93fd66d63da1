// PNG and BMP files made by real encoders (ffmpeg's, ImageMagick's and our own writer) in every
// colour type and depth, read back to gray by the documented rules; formats told by content, not by
// extension; and the refusals of the file layer.
#include "dravix/media/bmp_writer.h"
#include "dravix/media/png_writer.h"
#include "dravix/media/sources.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::convert_program;
using testing::error_of;
using testing::run;
using testing::run_ffmpeg;
using testing::ScratchDir;
using testing::write_file;

// Seven is a multiple of neither 8 nor 4, so rows end unevenly: one bit is left over in a one-bit
// row, and BMP rows of 7 or 21 bytes are padded to 8 or 24. The ffmpeg arguments, the PPM and PGM
// headers and some index formulas below repeat 7 and 5 as literals and must change together with
// these constants.
constexpr std::int32_t width = 7;
constexpr std::int32_t height = 5;
constexpr std::size_t pixels = width * height;

// The documented rules (sources.h), written out independently of the readers.
int luma(int r, int g, int b) {
    // The weights add up to 256, so a gray input keeps its value and white stays 255. The 128
    // rounds to nearest: (10, 20, 200) gives 9570 + 128 = 9698, and 9698 >> 8 = 37.
    return (77 * r + 150 * g + 29 * b + 128) >> 8;
}
int to8(int sample16) {
    // Rounds to nearest, which is not the same as keeping the high byte: 129, the first sample of
    // sample16, becomes 65662 / 65535 = 1, while its high byte is 0. The product stays below 2^24,
    // so int is wide enough.
    return (sample16 * 255 + 32767) / 65535;
}

// A sample value for pixel i, channel c, that differs across pixels and channels.
int sample8(std::size_t i, int c) {
    // As 37 is odd, the 35 pixels of a channel all get different values, and a shifted or flipped
    // picture cannot pass. Pixel 0 has 11, 102, 193 and 28 in channels 0 to 3, so swapped channels
    // show too.
    return static_cast<int>((i * 37 + static_cast<std::size_t>(c) * 91 + 11) % 256);
}
int sample16(std::size_t i, int c) {
    // Both bytes of a sample matter: the first is 129, or 0x0081, which a reader with the wrong
    // byte order would take for 0x8100 and turn into 128 instead of 1.
    return static_cast<int>((i * 1877 + static_cast<std::size_t>(c) * 20011 + 129) % 65536);
}

// One round trip through an encoder. `raw` and `expected` must be built on the same sample
// function with the same channel order, since nothing else ties the encoder's input to the gray
// values demanded of the reader.
struct EncodedCase {
    const char* pix_fmt;   // the raw input and the file's pixel format, as ffmpeg names them
    const char* extension; // .png or .bmp
    // In a PNG, 24 is the 8-byte signature, the chunk's length and type (8) and the picture's
    // width and height (8). In a BMP, 28 is the 14-byte file header and 14 bytes of the header
    // that follows.
    int header_offset;     // where the file states its sample layout: PNG bit depth, BMP bit count
    // The first byte is compared for both formats. The second is the PNG colour type; for a BMP it
    // is a filler that the test does not look at.
    std::vector<std::uint8_t> header_bytes;
    std::function<std::vector<std::uint8_t>()> raw;
    // Takes the pixel's index counted row by row from the top left, whatever order the file stores
    // its rows in.
    std::function<int(std::size_t)> expected;
};

// Packs the channels of each pixel side by side in the order 0, 1, 2, 3, with no padding between
// rows, which is how ffmpeg expects rawvideo. What channel 0 means depends on the pixel format:
// red for rgb24, blue for bgr24.
std::vector<std::uint8_t> interleaved(int channels, bool sixteen) {
    std::vector<std::uint8_t> raw;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < channels; ++c) {
            if (sixteen) {
                const int s = sample16(i, c);
                // High byte first, to match the pixel formats ending in "be". The sample 129 is
                // written as 0x00, 0x81.
                raw.push_back(static_cast<std::uint8_t>(s >> 8));
                raw.push_back(static_cast<std::uint8_t>(s));
            } else {
                raw.push_back(static_cast<std::uint8_t>(sample8(i, c)));
            }
        }
    }
    return raw;
}

// One bit a pixel, most significant first, rows padded to whole bytes; 1 is white.
bool bit(std::size_t i) {
    // Since 7 * i and i leave the same remainder modulo 3, i / 3 is what moves the pattern on by
    // one every three pixels and keeps it from being a plain repeat. In the first row, pixels 0
    // and 5 are set.
    return (i * 7 + i / 3) % 3 == 0;
}
// Packs the pattern of bit() for the monob format. The first row has pixels 0 and 5 set, so its
// byte is 0x80 | 0x04 = 0x84; the lowest bit is padding and stays 0.
std::vector<std::uint8_t> monochrome() {
    std::vector<std::uint8_t> raw;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t byte = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            if (bit(static_cast<std::size_t>(y * width + x))) {
                byte = static_cast<std::uint8_t>(byte | (0x80 >> (x % 8)));
            }
        }
        // One byte per row suffices as long as width is at most 8. A wider picture would need a
        // byte pushed after every eighth pixel as well.
        raw.push_back(byte);
    }
    return raw;
}

// The expectations for ya8, ya16be, rgba and rgba64be leave out the last channel: alpha is to be
// ignored, and as it varies from pixel to pixel, a reader that blended it in would fail.
// Sixteen-bit colour is reduced to 8 bits per channel before the weighting, because the other
// order can round differently. For bgr24 the channels are passed to luma as 2, 1, 0, since blue
// comes first in the raw data.
std::vector<EncodedCase> encoded_cases() {
    // PNG: bit depth and colour type at offset 24; BMP: the bit count at offset 28.
    return {
        {"gray",
         ".png",
         24,
         {8, 0},
         [] { return interleaved(1, false); },
         [](std::size_t i) { return sample8(i, 0); }},
        {"gray16be",
         ".png",
         24,
         {16, 0},
         [] { return interleaved(1, true); },
         [](std::size_t i) { return to8(sample16(i, 0)); }},
        {"monob", ".png", 24, {1, 0}, monochrome, [](std::size_t i) { return bit(i) ? 255 : 0; }},
        {"ya8",
         ".png",
         24,
         {8, 4},
         [] { return interleaved(2, false); },
         [](std::size_t i) { return sample8(i, 0); }},
        {"ya16be",
         ".png",
         24,
         {16, 4},
         [] { return interleaved(2, true); },
         [](std::size_t i) { return to8(sample16(i, 0)); }},
        {"rgb24",
         ".png",
         24,
         {8, 2},
         [] { return interleaved(3, false); },
         [](std::size_t i) { return luma(sample8(i, 0), sample8(i, 1), sample8(i, 2)); }},
        {"rgb48be",
         ".png",
         24,
         {16, 2},
         [] { return interleaved(3, true); },
         [](std::size_t i) { return luma(to8(sample16(i, 0)), to8(sample16(i, 1)), to8(sample16(i, 2))); }},
        {"rgba",
         ".png",
         24,
         {8, 6},
         [] { return interleaved(4, false); },
         [](std::size_t i) { return luma(sample8(i, 0), sample8(i, 1), sample8(i, 2)); }},
        {"rgba64be",
         ".png",
         24,
         {16, 6},
         [] { return interleaved(4, true); },
         [](std::size_t i) { return luma(to8(sample16(i, 0)), to8(sample16(i, 1)), to8(sample16(i, 2))); }},
        {"gray",
         ".bmp",
         28,
         {8, 0},
         [] { return interleaved(1, false); },
         [](std::size_t i) { return sample8(i, 0); }},
        {"bgr24",
         ".bmp",
         28,
         {24, 0},
         [] { return interleaved(3, false); },
         [](std::size_t i) { return luma(sample8(i, 2), sample8(i, 1), sample8(i, 0)); }},
        {"monob", ".bmp", 28, {1, 0}, monochrome, [](std::size_t i) { return bit(i) ? 255 : 0; }},
    };
}

// A failed ASSERT here returns from this helper but not from the test that called it, so a loop
// over cases goes on to the next one. The dimensions are checked first because the index i means
// the same pixel on both sides only if the widths agree.
void expect_pixels(const GrayFrame& frame, const std::function<int(std::size_t)>& expected) {
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    for (std::size_t i = 0; i < pixels; ++i) {
        ASSERT_EQ(frame.pixels[i], expected(i)) << "difference at (" << i % width << "," << i / width << ")";
    }
}

TEST(ImageFormats, ReadsWhatFfmpegEncodes) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    for (const EncodedCase& c : encoded_cases()) {
        // The extension is part of the trace because gray and monob each occur once as PNG and
        // once as BMP.
        SCOPED_TRACE(std::string(c.pix_fmt) + c.extension);
        const auto raw = dir / "in.raw";
        const auto path = dir / (std::string("picture") + c.extension);
        write_file(raw, c.raw());
        // Raw video has no header, so the format and size before -i tell ffmpeg how to cut up the
        // bytes. The second -pix_fmt, after -i, applies to the output and asks the encoder to keep
        // the case's own layout.
        const auto made = run_ffmpeg({"-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      c.pix_fmt,
                                      "-s",
                                      "7x5",
                                      "-i",
                                      raw.string(),
                                      "-frames:v",
                                      "1",
                                      "-pix_fmt",
                                      c.pix_fmt,
                                      path.string()});
        ASSERT_EQ(made.status, 0) << made.output;
        // The file really is of the kind this case is about.
        const auto file = testing::read_file(path);
        // Makes sure that both header bytes read below exist.
        ASSERT_GT(file.size(), static_cast<std::size_t>(c.header_offset + 2));
        EXPECT_EQ(file[static_cast<std::size_t>(c.header_offset)], c.header_bytes[0]);
        // For a BMP the comparison above has already covered the low byte of the bit count, which
        // holds values such as 1, 8 and 24 whole.
        if (std::string(c.extension) == ".png") {
            EXPECT_EQ(file[static_cast<std::size_t>(c.header_offset) + 1], c.header_bytes[1]);
        }
        expect_pixels(read_gray_image(path), c.expected);
    }
}

// Adds kinds that the ffmpeg cases lack, palette and 4-bit gray, and has a second encoder make
// gray with alpha. The inputs are plain-text PPM and PGM, written here so that no other encoder is
// involved.
TEST(ImageFormats, ReadsWhatImageMagickEncodes) {
    if (convert_program().empty()) {
        GTEST_SKIP() << "ImageMagick's convert was not found when the build was configured";
    }
    ScratchDir dir;
    // Four colours, so that the palette holds them exactly.
    const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 200}, {255, 255, 255}};
    std::string ppm = "P3\n7 5\n255\n";
    std::string pgm = "P2\n7 5\n255\n";
    for (std::size_t i = 0; i < pixels; ++i) {
        // The i / 7 term moves the sequence on by one in each row. The same formula stands in
        // palette_gray and must stay equal to this one.
        const int* c = colours[(i * 3 + i / 7) % 4];
        ppm += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
        // Multiples of 17 are exactly the 8-bit values that 4-bit samples stand for (15 * 17 =
        // 255), so storing them at depth 4 loses nothing. Pixel 15 is 255 and pixel 16 starts
        // again at 0.
        pgm += std::to_string(17 * static_cast<int>(i % 16)) + "\n";
    }
    write_file(dir / "colours.ppm", ppm);
    write_file(dir / "grays.pgm", pgm);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::uint8_t depth;
        std::uint8_t colour_type;
        std::function<int(std::size_t)> expected;
    };
    // A palette pixel is looked up first and then weighted like any RGB pixel. The four entries
    // give 77, 149, 37 and 255, all different, so a wrong index cannot go unnoticed.
    const auto palette_gray = [&](std::size_t i) {
        const int* c = colours[(i * 3 + i / 7) % 4];
        return luma(c[0], c[1], c[2]);
    };
    const auto sixteen_levels = [](std::size_t i) { return 17 * static_cast<int>(i % 16); };
    // The prefix png8: asks for a palette file, and the png: defines request the colour type and
    // depth, which ImageMagick would otherwise choose from the picture's content. The header
    // checks in the loop confirm that the request was met.
    const std::vector<Case> cases = {
        {"palette",
         {(dir / "colours.ppm").string(), "png8:" + (dir / "out.png").string()},
         8,
         3,
         palette_gray},
        {"4-bit gray",
         {(dir / "grays.pgm").string(),
          "-depth",
          "4",
          "-define",
          "png:color-type=0",
          "-define",
          "png:bit-depth=4",
          (dir / "out.png").string()},
         4,
         0,
         sixteen_levels},
        {"gray and alpha",
         {(dir / "grays.pgm").string(), "-define", "png:color-type=4", (dir / "out.png").string()},
         8,
         4,
         sixteen_levels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {convert_program()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto made = run(argv);
        ASSERT_EQ(made.status, 0) << made.output;
        const auto file = testing::read_file(dir / "out.png");
        // Bytes 24 and 25 are read next, so the file needs more than 26 bytes at the least before
        // they are compared.
        ASSERT_GT(file.size(), 26u);
        EXPECT_EQ(file[24], c.depth);
        EXPECT_EQ(file[25], c.colour_type);
        expect_pixels(read_gray_image(dir / "out.png"), c.expected);
    }
}

TEST(ImageFormats, ReadsBackOurPngWriter) {
    ScratchDir dir;
    // Rows with a stride beyond the picture, whose padding must not leak into the file.
    constexpr std::ptrdiff_t stride = width * 3 + 5;
    // Each row takes 26 bytes, 21 of them pixels and 5 the filler 0xEE. A writer that ignored the
    // stride would begin the second row at byte 21, inside the filler, and the pixels would no
    // longer match.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * height, 0xEE);
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width + 1) * height, 0xEE);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t x = i % width;
        const std::size_t y = i / width;
        for (int c = 0; c < 3; ++c) {
            rgb[y * stride + 3 * x + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(sample8(i, c));
        }
        // The gray buffer has one filler byte per row, so its stride is 8 and not 7.
        gray[y * (width + 1) + x] = static_cast<std::uint8_t>(sample8(i, 0));
    }
    write_png(dir / "rgb.png", width, height, 3, rgb.data(), stride);
    write_png(dir / "gray.png", width, height, 1, gray.data(), width + 1);
    expect_pixels(read_gray_image(dir / "rgb.png"),
                  [](std::size_t i) { return luma(sample8(i, 0), sample8(i, 1), sample8(i, 2)); });
    expect_pixels(read_gray_image(dir / "gray.png"), [](std::size_t i) { return sample8(i, 0); });

    // An independent decoder sees the same RGB bytes.
    if (!testing::ffmpeg_program().empty()) {
        // Reading back through luma merges three channels into one number, and a mistake shared by
        // writer and reader could cancel out. Comparing the single bytes decoded by ffmpeg covers
        // both. Without ffmpeg just this part is left out, and the checks above still count.
        const auto decoded = run_ffmpeg({"-i",
                                         (dir / "rgb.png").string(),
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "rgb24",
                                         (dir / "rgb.raw").string()});
        ASSERT_EQ(decoded.status, 0) << decoded.output;
        const auto raw = testing::read_file(dir / "rgb.raw");
        ASSERT_EQ(raw.size(), pixels * 3);
        for (std::size_t i = 0; i < pixels * 3; ++i) {
            // The decoded rows are packed without padding, so byte i belongs to pixel i / 3 and
            // channel i % 3.
            ASSERT_EQ(raw[i], sample8(i / 3, static_cast<int>(i % 3))) << "byte " << i;
        }
    }
}

TEST(ImageFormats, ReadsBackOurBmpWriterAtEveryRowPadding) {
    ScratchDir dir;
    // Widths of every remainder modulo 4, so that rows of 1 and of 3 bytes a pixel need each padding.
    for (std::int32_t w : {5, 6, 7, 8}) {
        // BMP rows are padded to a multiple of 4 bytes. For widths 5, 6, 7 and 8, RGB rows of 15,
        // 18, 21 and 24 bytes need 1, 2, 3 and 0 more, and gray rows need 3, 2, 1 and 0.
        SCOPED_TRACE("width " + std::to_string(w));
        constexpr std::int32_t h = 3;
        // The stride in memory is independent of the padding in the file: at width 5 a row takes
        // 17 bytes here but 16 in the BMP.
        const std::ptrdiff_t stride = w * 3 + 2;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride * h), 0xEE);
        std::vector<std::uint8_t> gray(static_cast<std::size_t>(w * h));
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const auto i = static_cast<std::size_t>(y * w + x);
                for (int c = 0; c < 3; ++c) {
                    rgb[static_cast<std::size_t>(y * stride + 3 * x + c)] =
                        static_cast<std::uint8_t>(sample8(i, c));
                }
                gray[i] = static_cast<std::uint8_t>(sample8(i, 1));
            }
        }
        write_bmp(dir / "rgb.bmp", w, h, 3, rgb.data(), stride);
        write_bmp(dir / "gray.bmp", w, h, 1, gray.data(), w);
        // Comparing whole vectors checks the size as well, so row padding left in the frame would
        // fail just as a flipped row order would.
        EXPECT_EQ(read_gray_image(dir / "gray.bmp").pixels, gray);
        const GrayFrame from_rgb = read_gray_image(dir / "rgb.bmp");
        for (std::size_t i = 0; i < gray.size(); ++i) {
            EXPECT_EQ(from_rgb.pixels[i], luma(sample8(i, 0), sample8(i, 1), sample8(i, 2))) << "pixel " << i;
        }
        // An independent decoder sees the same RGB bytes.
        if (!testing::ffmpeg_program().empty()) {
            const auto decoded = run_ffmpeg({"-i",
                                             (dir / "rgb.bmp").string(),
                                             "-f",
                                             "rawvideo",
                                             "-pix_fmt",
                                             "rgb24",
                                             (dir / "rgb.raw").string()});
            ASSERT_EQ(decoded.status, 0) << decoded.output;
            const auto raw = testing::read_file(dir / "rgb.raw");
            ASSERT_EQ(raw.size(), gray.size() * 3);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                ASSERT_EQ(raw[i], sample8(i / 3, static_cast<int>(i % 3))) << "byte " << i;
            }
        }
    }
    // The pixel pointer is null in both refusals, so the arguments have to be checked before any
    // pixel is read.
    EXPECT_NE(error_of([&] { write_bmp(dir / "x.bmp", 2, 2, 4, nullptr, 8); }).find("1 (gray) or 3 (RGB)"),
              std::string::npos);
    EXPECT_NE(
        error_of([&] { write_bmp(dir / "x.bmp", 0, 2, 1, nullptr, 8); }).find("cannot write a 0x2 picture"),
        std::string::npos);
    // A refused call must leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));
}

TEST(ImageFormats, ScaledGrayPicturesMapZeroToMaxOntoTheGrayRange) {
    ScratchDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a maximum of 4, the value 0.5 gives 31.875 and so 32, and 2.0 gives exactly 127.5,
    // which has to round up to 128. NaN needs handling of its own, because converting it to an
    // integer is undefined in C++.
    const std::vector<float> values = {
        -1.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.9f, 4.0f, 100.0f, nan, std::numeric_limits<float>::infinity()};
    write_scaled_gray_png(dir / "magnitude.png", 5, 2, values.data(), 4.0f);
    write_scaled_gray_bmp(dir / "magnitude.bmp", 5, 2, values.data(), 4.0f);
    // 255 * value / 4, rounded; clamped at both ends; NaN black, infinity white.
    const std::vector<std::uint8_t> expected = {0, 0, 32, 64, 128, 249, 255, 255, 0, 255};
    EXPECT_EQ(read_gray_image(dir / "magnitude.png").pixels, expected);
    EXPECT_EQ(read_gray_image(dir / "magnitude.bmp").pixels, expected);
}

TEST(ImageFormats, TellsFormatsByContentNotByName) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    const auto raw = dir / "in.raw";
    // Both files are encoded from these same bytes, so one expectation serves for the PNG and the
    // BMP.
    write_file(raw, interleaved(1, false));
    // Each named for the other format; image2 with an explicit encoder ignores the extension.
    const std::pair<const char*, const char*> files[] = {{"is-png.bmp", "png"}, {"is-bmp.png", "bmp"}};
    for (const auto& [name, encoder] : files) {
        SCOPED_TRACE(name);
        const auto made = run_ffmpeg({"-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "gray",
                                      "-s",
                                      "7x5",
                                      "-i",
                                      raw.string(),
                                      "-frames:v",
                                      "1",
                                      "-f",
                                      "image2",
                                      "-c:v",
                                      encoder,
                                      (dir / name).string()});
        ASSERT_EQ(made.status, 0) << made.output;
        expect_pixels(read_gray_image(dir / name), [](std::size_t i) { return sample8(i, 0); });
        EXPECT_TRUE(looks_like_image_file(dir / name));
    }
    // A single space after 255 ends the PGM header, and the two bytes after it are the pixels.
    // With a maximum value of 255 they are taken unscaled, as 1 and 2.
    write_file(dir / "is-pgm.png", std::string("P5 2 1 255 \x01\x02"));
    EXPECT_EQ(read_gray_image(dir / "is-pgm.png").pixels, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_TRUE(looks_like_image_file(dir / "is-pgm.png"));
}

TEST(ImageFormats, TellsImagesFromOtherFilesByTheirFirstBytes) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes; // empty with `folder`: a folder of that name
        bool folder;
        bool image;
    };
    // A few leading bytes are enough for a yes, so the answer does not promise that the picture
    // can be read. P6 is refused because, of these formats, the gray P2 and P5 count as images and
    // colour PPM does not. The mp4 string starts with zero bytes and needs its explicit length, or
    // it would be empty; its literal is split because the f of ftypisom would otherwise be read as
    // part of the hex escape.
    const std::vector<Case> cases = {
        {"bmp", "BM\x46", false, true},
        {"png", std::string("\x89PNG\r\n\x1a\n", 8), false, true},
        {"pgm binary", "P5\n", false, true},
        {"pgm ascii", "P2 ", false, true},
        {"ppm", "P6\n", false, false},
        {"matroska", "\x1a\x45\xdf\xa3", false, false},
        {"mp4",
         std::string("\0\0\0\x20"
                     "ftypisom",
                     12),
         false,
         false},
        {"one byte", "B", false, false},
        {"empty", "", false, false},
        {"folder", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case names carry no extension, so the answer has to come from the content.
        const auto path = dir / c.name;
        if (c.folder) {
            std::filesystem::create_directory(path);
        } else {
            write_file(path, c.bytes);
        }
        EXPECT_EQ(looks_like_image_file(path), c.image);
    }
    // A missing path is answered with false; an exception here would fail the test.
    EXPECT_FALSE(looks_like_image_file(dir / "missing"));
}

TEST(ImageFormats, RefusesWhatIsNotAReadableImage) {
    ScratchDir dir;
    // The PNG signature, and an IHDR chunk that stops after two of its thirteen bytes.
    const std::vector<std::uint8_t> png_truncated = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0};
    // The BM at the start is enough for the file to be taken for a BMP, so the refusal has to come
    // from the BMP reader running out of data and not from the format check.
    const std::vector<std::uint8_t> bmp_truncated = {
        'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0};
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make; // null: leave the path missing
        // A fragment that may stand anywhere in the message; the path in front of it is checked
        // separately.
        const char* message;
    };
    // The order of the reader's decisions shows in these messages: the state of the path first,
    // then the format, then the format's own header. The prose file begins with P5, so it is
    // handed to the PGM reader, which then fails on the word "is" where the width belongs. The
    // last two lambdas refer to the byte vectors above, which outlive the list.
    const std::vector<Case> cases = {
        {"missing", nullptr, "does not exist"},
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "is a folder, not a file"},
        {"empty", [](const auto& p) { write_file(p, std::string()); }, "is empty"},
        {"GIF",
         [](const auto& p) { write_file(p, std::string("GIF89a\x01\x00\x01\x00")); },
         "is not a BMP, PNG or PGM image"},
        {"text",
         [](const auto& p) { write_file(p, std::string("P5 is a PGM magic, but this is prose")); },
         "PGM width is not a decimal number"},
        {"PNG cut in its header",
         [&](const auto& p) { write_file(p, png_truncated); },
         "is not a valid PNG file"},
        {"BMP cut in its header",
         [&](const auto& p) { write_file(p, bmp_truncated); },
         "BMP file refused: file is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's position in the vector gives names such as case-0. This works because c is a
        // reference into `cases`; for a copy the pointer difference would be meaningless.
        const auto path = dir / (std::string("case-") + std::to_string(&c - cases.data()));
        if (c.make) {
            c.make(path);
        }
        const std::string message = error_of([&] { read_gray_image(path); });
        // With a start position of 0, rfind tests whether the message begins with the path, so a
        // user can see which file was refused.
        EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

} // namespace
} // namespace dravix::media
