// The PGM reader through read_gray_image, on files written here byte by byte: every accepted form
// decoded sample for sample (with the 8-bit scaling worked out by hand), and each malformed header or
// raster refused with its own reason, naming the file.
#include "dravix/media/sources.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::error_of;
using testing::ScratchDir;
using testing::write_file;

// Builds each picture in memory, writes it to a scratch folder and reads it back through
// read_gray_image, so path, header and raster are tested together. Two tables drive the tests:
// accepted files with their expected size and pixels, and malformed files with the text their
// error must contain. The header text comes from C strings, which end at their first zero byte, so
// samples of value zero have to be given in the separate raster list.
std::vector<std::uint8_t> bytes(const std::string& header, const std::vector<std::uint8_t>& raster = {}) {
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

struct GoodCase {
    const char* name;
    std::vector<std::uint8_t> file;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint8_t> expected;
};

TEST(PgmReader, DecodesEveryAcceptedForm) {
    // Samples scale as value * 255 / maxval, rounded to nearest. With maxval 65535 that is value /
    // 257: 128 gives 0.498 and so 0, 129 gives 0.502 and so 1. With maxval 1000, 500 gives 127.5,
    // and the half goes up to 128. A binary raster starts after exactly one whitespace byte, which
    // is why the newline and '#' that follow it in one case are the samples 10 and 35.
    const std::vector<GoodCase> cases = {
        {"binary 8-bit", bytes("P5\n3 2\n255\n", {0, 128, 255, 1, 2, 3}), 3, 2, {0, 128, 255, 1, 2, 3}},
        {"comments and odd spacing in the header",
         bytes("P5 # made by hand\n#another\n 3\t# width\r\n2\n# maxval next\n255\n", {9, 8, 7, 6, 5, 4}),
         3,
         2,
         {9, 8, 7, 6, 5, 4}},
        // A raster that starts with bytes that look like whitespace and '#'.
        {"raster starting with whitespace bytes", bytes("P5 2 1 255 ", {'\n', '#'}), 2, 1, {10, 35}},
        {"binary 16-bit, big-endian, rounded to nearest",
         bytes("P5\n5 2\n65535\n", {0x00, 0x00, 0x00, 0x80, 0x00, 0x81, 0x7F, 0xFF, 0x80, 0x00,
                                    0x80, 0x80, 0xFF, 0x7F, 0xFF, 0x80, 0xFF, 0xFF, 0x01, 0x01}),
         5,
         2,
         // 0, 128, 129, 32767, 32768, 32896, 65407, 65408, 65535, 257
         {0, 0, 1, 127, 128, 128, 255, 255, 255, 1}},
        {"maxval 1", bytes("P5\n2 1\n1\n", {0, 1}), 2, 1, {0, 255}},
        {"maxval 1000 (two bytes a sample)",
         bytes("P5\n4 1\n1000\n", {0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x01, 0xF4}),
         4,
         1,
         // 0, 1, 2, 500 of 1000
         {0, 0, 1, 128}},
        {"ASCII with comments",
         bytes("P2\n# plain\n3 2\n255\n0 128\n255 # end of row\n1\n2 3\n"),
         3,
         2,
         {0, 128, 255, 1, 2, 3}},
        {"ASCII maxval 15", bytes("P2 3 1 15 0 7 15"), 3, 1, {0, 119, 255}},
        {"a second image after the first is ignored", bytes("P5 1 1 255 \x2aP5 1 1 255 \x01"), 1, 1, {42}},
    };
    ScratchDir dir;
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "picture.pgm";
        // The cases share one path, so write_file has to replace the previous picture, not add to
        // it.
        write_file(path, c.file);
        const GrayFrame frame = read_gray_image(path);
        // A wrong size ends the whole test here, while a failed EXPECT further down lets the
        // remaining cases run.
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.pixels, c.expected);
        EXPECT_EQ(frame.index, 0);
        // A still picture carries no time, shown as NaN. NaN is not equal even to itself, so this
        // needs isnan rather than EXPECT_EQ.
        EXPECT_TRUE(std::isnan(frame.timestamp));
        EXPECT_EQ(frame.name, path.string());
    }
}

struct BadCase {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* message;
};

TEST(PgmReader, RefusesMalformedFilesWithTheirReason) {
    // 8192 x 8192 is exactly 67108864 pixels, so it passes the size cap and fails on its one
    // raster byte, while 10000 x 10000 fails at the cap. Positions are (column,row) from zero: in
    // the 1 x 2 picture the second sample, 0x03E9 = 1001, is at (0,1). In "PGM sample 1 is not a
    // decimal number" the 1 is an index, not a value. The byte count of an ASCII raster includes
    // the newline after maxval, so that newline and "1 2" make 4 bytes.
    const std::vector<BadCase> cases = {
        {"magic only", bytes("P5\n"), "PGM file ends before the width"},
        {"width not a number", bytes("P5\nx 2\n255\n"), "PGM width is not a decimal number"},
        {"negative width", bytes("P5\n-3 2\n255\n"), "PGM width is not a decimal number"},
        {"header ends before the height", bytes("P5\n3"), "PGM file ends before the height"},
        {"header ends before maxval", bytes("P5 3 2"), "PGM file ends before the maxval"},
        {"no space between fields", bytes("P5 3x2 255 "), "PGM header has no space before the height"},
        {"zero width", bytes("P5\n0 2\n255\n"), "PGM size 0x2 has a zero side"},
        {"zero height", bytes("P2 2 0 255 "), "PGM size 2x0 has a zero side"},
        {"maxval zero", bytes("P5\n3 2\n0\n"), "PGM maxval is 0"},
        {"maxval above 16 bits", bytes("P5\n3 2\n65536\n"), "PGM maxval is above 65535"},
        {"a side of eleven digits", bytes("P5\n99999999999 2\n255\n"), "PGM width is above 67108864"},
        {"above the pixel cap",
         bytes("P5\n10000 10000\n255\n"),
         "PGM size 10000x10000 is above the limit of 67108864 pixels"},
        {"maxval runs into the raster",
         bytes("P5\n3 2\n255"),
         "PGM maxval is not followed by a whitespace character"},
        {"maxval followed by a letter",
         bytes("P5 1 1 255x"),
         "PGM maxval is not followed by a whitespace character"},
        {"8-bit raster short",
         bytes("P5\n3 2\n255\n", {1, 2, 3, 4, 5}),
         "PGM raster ends early: 5 of 6 bytes"},
        {"16-bit raster short", bytes("P5\n2 1\n1000\n", {0, 1, 0}), "PGM raster ends early: 3 of 4 bytes"},
        {"large picture, tiny file",
         bytes("P5 8192 8192 255\n", {0}),
         "PGM raster ends early: 1 of 67108864 bytes"},
        {"binary sample above maxval",
         bytes("P5\n2 1\n100\n", {50, 101}),
         "PGM sample 101 at (1,0) is above the maxval 100"},
        {"16-bit sample above maxval",
         bytes("P5 1 2 1000 ", {0, 0, 0x03, 0xE9}),
         "PGM sample 1001 at (0,1) is above the maxval 1000"},
        {"ASCII raster short", bytes("P2\n2 2\n255\n1 2 3"), "PGM raster ends early: 3 of 4 samples"},
        {"ASCII raster shorter than its sample count",
         bytes("P2 4 4 255\n1 2"),
         "PGM raster ends early: 4 bytes cannot hold 16 samples"},
        {"ASCII sample not a number", bytes("P2\n3 1\n255\n1 x 2 "), "PGM sample 1 is not a decimal number"},
        {"ASCII sample above maxval",
         bytes("P2\n2 1\n10\n1 11"),
         "PGM sample at (1,0) is above the maxval 10"},
    };
    ScratchDir dir;
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "bad.pgm";
        write_file(path, c.file);
        const std::string message = error_of([&] { read_gray_image(path); });
        // Looked for apart from the reason, so a message that gives the right reason without the
        // file still fails.
        EXPECT_NE(message.find(path.string() + ": "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

} // namespace
} // namespace dravix::media
