// Image sequences: a list of files of mixed formats read in order, a frame of another size refused by
// name, and the expansion of printf-style patterns, with every pattern that must be refused.
#include "dravix/media/png_writer.h"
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
using testing::test_picture;
using testing::write_file;

// Builds a binary PGM in memory: a text header, then the pixels as given. The pixel count is not
// checked against width * height, so the caller has to pass matching numbers, or the file comes
// out short or long.
std::vector<std::uint8_t>
pgm(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& pixels) {
    // Exactly one whitespace byte may stand between 255 and the raster, since a second one would
    // be read as the first pixel. The maximum of 255 also means one byte per pixel.
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Writes files 0 and 2 as PGM and 1 and 3 as PNG, all 9x6, so the reader has to choose the format
// again for each file within one sequence.
TEST(ImageSequence, ReadsFilesOfMixedFormatsInOrder) {
    ScratchDir dir;
    constexpr std::int32_t w = 9;
    constexpr std::int32_t h = 6;
    std::vector<std::filesystem::path> paths;
    for (std::int32_t i = 0; i < 4; ++i) {
        // The picture depends on i, so a frame that is repeated or out of order fails the pixel
        // comparison below.
        const auto picture = test_picture(w, h, i);
        if (i % 2 == 0) {
            paths.push_back(dir / ("frame" + std::to_string(i) + ".pgm"));
            write_file(paths.back(), pgm(w, h, picture));
        } else {
            paths.push_back(dir / ("frame" + std::to_string(i) + ".png"));
            // One channel in tightly packed rows, hence a stride equal to the width.
            write_png(paths.back(), w, h, 1, picture.data(), w);
        }
    }
    const auto source = open_image_sequence(paths);
    // Known once opened, before the first next().
    EXPECT_EQ(source->width(), w);
    EXPECT_EQ(source->height(), h);
    EXPECT_EQ(source->frame_count(), 4);
    // Still images carry no timing, so the rate is absent and each timestamp is NaN. NaN compares
    // unequal even to itself, which is why the loop below uses isnan and not EXPECT_EQ.
    EXPECT_FALSE(source->frame_rate().has_value());
    GrayFrame frame;
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(source->next(frame));
        EXPECT_EQ(frame.index, i);
        EXPECT_EQ(frame.name, paths[static_cast<std::size_t>(i)].string());
        EXPECT_TRUE(std::isnan(frame.timestamp));
        EXPECT_EQ(frame.width, w);
        EXPECT_EQ(frame.height, h);
        EXPECT_EQ(frame.pixels, test_picture(w, h, i));
    }
    // Asked twice, because the end has to stay the end when a caller calls next() again.
    EXPECT_FALSE(source->next(frame));
    EXPECT_FALSE(source->next(frame));
}

TEST(ImageSequence, RefusesAFrameOfAnotherSizeByName) {
    ScratchDir dir;
    const std::vector<std::filesystem::path> paths = {dir / "a.pgm", dir / "b.pgm", dir / "c.pgm"};
    write_file(paths[0], pgm(4, 3, test_picture(4, 3, 0)));
    write_file(paths[1], pgm(4, 3, test_picture(4, 3, 1)));
    // Only the width differs, 5 against 4, and only in the last file. Opening and the first two
    // reads therefore succeed, and the refusal comes from the third next().
    write_file(paths[2], pgm(5, 3, test_picture(5, 3, 2)));
    const auto source = open_image_sequence(paths);
    GrayFrame frame;
    ASSERT_TRUE(source->next(frame));
    ASSERT_TRUE(source->next(frame));
    // Frames count from 0, so the third file is "frame 2" in the message, which also names the
    // first file as the one that set the size.
    const std::string message = error_of([&] { source->next(frame); });
    EXPECT_EQ(message,
              paths[2].string() + ": frame 2 is 5x3, but the sequence began with 4x3 (" + paths[0].string() +
                  ")");
    // The source is finished after a refusal.
    EXPECT_FALSE(source->next(frame));
}

TEST(ImageSequence, NamesTheBadFileInTheMiddle) {
    ScratchDir dir;
    const std::vector<std::filesystem::path> paths = {dir / "a.pgm", dir / "b.pgm"};
    write_file(paths[0], pgm(2, 2, {1, 2, 3, 4}));
    // The header promises 2 x 2 = 4 bytes but a single one follows, which gives the "1 of 4 bytes"
    // expected below. The file is bad only in its raster.
    write_file(paths[1], std::string("P5 2 2 255\n\x01"));
    const auto source = open_image_sequence(paths);
    GrayFrame frame;
    ASSERT_TRUE(source->next(frame));
    // The error surfaces when the second file is reached, not at the open, and carries that file's
    // path, not the first one's.
    EXPECT_EQ(error_of([&] { source->next(frame); }),
              paths[1].string() + ": PGM raster ends early: 1 of 4 bytes");
}

TEST(ImageSequence, PassesOverFilesWithoutReadingThem) {
    ScratchDir dir;
    // Files 1 and 3 are not images at all: passing over them must not read them.
    const std::vector<std::filesystem::path> paths = {
        dir / "0.pgm", dir / "1.pgm", dir / "2.pgm", dir / "3.pgm", dir / "4.pgm"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i % 2 == 0) {
            write_file(paths[i], pgm(4, 3, test_picture(4, 3, static_cast<std::int32_t>(i))));
        } else {
            write_file(paths[i], std::string("not an image"));
        }
    }
    const auto source = open_image_sequence(paths);
    GrayFrame frame;
    ASSERT_TRUE(source->skip()); // the first file, read at the open
    // With i = 2, skip() passes over file 1 and next() reads file 2; with i = 4, they take files 3
    // and 4. If skip() decoded what it passes, the text in files 1 and 3 would make it throw.
    for (std::int32_t i : {2, 4}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(source->skip());
        ASSERT_TRUE(source->next(frame));
        // Skipped files still count: the second frame delivered has index 4, not 1.
        EXPECT_EQ(frame.index, i);
        EXPECT_EQ(frame.name, paths[static_cast<std::size_t>(i)].string());
        EXPECT_EQ(frame.pixels, test_picture(4, 3, i));
    }
    EXPECT_FALSE(source->skip());
    EXPECT_FALSE(source->next(frame));
}

// Both refusals come from the open itself, before there is a source to call next() on.
TEST(ImageSequence, RefusesToOpenWithoutAReadableFirstFile) {
    ScratchDir dir;
    EXPECT_EQ(error_of([] { open_image_sequence({}); }), "an image sequence needs at least one file");
    EXPECT_EQ(error_of([&] { open_image_sequence({dir / "none.png"}); }),
              (dir / "none.png").string() + ": does not exist");
}

// Creates empty files of the given names (existence is all the expansion looks at).
void touch(const ScratchDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // The explicit std::string() selects the text overload of write_file; a bare {} would fit
        // the byte overload equally well.
        write_file(dir / name, std::string());
    }
}

TEST(FramePattern, ExpandsFromTheFirstNumberToTheFirstGap) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string pattern;
        std::vector<std::string> expected;
    };
    // In "up to a gap", 02 is missing, so the search stops there and x_03.bmp is left out. The
    // width in %01d is a minimum: 10 is written in full as 10.p. In the last row 0-%.png is
    // missing, so the run starts at 1 and ends before 2.
    const std::vector<Case> cases = {
        {"from 0", {"0000.png", "0001.png", "0002.png"}, "%04d.png", {"0000.png", "0001.png", "0002.png"}},
        {"from 1", {"f1.pgm", "f2.pgm"}, "f%d.pgm", {"f1.pgm", "f2.pgm"}},
        {"up to a gap", {"x_00.bmp", "x_01.bmp", "x_03.bmp"}, "x_%02d.bmp", {"x_00.bmp", "x_01.bmp"}},
        {"numbers outgrowing the width",
         {"0.p", "1.p", "2.p", "3.p", "4.p", "5.p", "6.p", "7.p", "8.p", "9.p", "10.p", "11.p"},
         "%01d.p",
         {"0.p", "1.p", "2.p", "3.p", "4.p", "5.p", "6.p", "7.p", "8.p", "9.p", "10.p", "11.p"}},
        {"neither 0 nor 1", {"2.p", "3.p"}, "%d.p", {}},
        {"%% is a percent sign", {"50%_0.pgm", "50%_1.pgm"}, "50%%_%d.pgm", {"50%_0.pgm", "50%_1.pgm"}},
        {"the number before a suffix with %%", {"1-%.png"}, "%d-%%.png", {"1-%.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps the rows apart: the files 0.p to 11.p of one row would
        // otherwise give the "%d.p" row after it a start.
        ScratchDir dir;
        touch(dir, c.files);
        const std::string pattern = (dir / c.pattern).string();
        if (c.expected.empty()) {
            // Neither 0 nor 1 exists: the expansion has no start, whatever follows.
            EXPECT_NE(error_of([&] { expand_frame_pattern(pattern); }).find("no file matches"),
                      std::string::npos);
            continue;
        }
        std::vector<std::filesystem::path> expected;
        for (const std::string& name : c.expected) {
            expected.push_back(dir / name);
        }
        EXPECT_EQ(expand_frame_pattern(pattern), expected);
    }
}

// These patterns need no files, because the conversion itself is refused.
TEST(FramePattern, RefusesEveryOtherConversion) {
    struct Case {
        std::string pattern;
        const char* message;
    };
    // "%%d" is a literal percent sign followed by a d, so it holds no conversion. The quoted part
    // ends at the first character that cannot belong to one: "%ld" is reported as '%l'. The width
    // 19 is one past the limit of 18, and the row of nines would overflow a 32-bit width.
    const std::vector<Case> cases = {
        {"frames.png", "has no %d or %0Nd conversion for the frame number"},
        {"%%d.png", "has no %d or %0Nd conversion for the frame number"},
        {"%d_%d.png", "has more than one frame-number conversion"},
        {"%s.png", "unsupported conversion '%s' (only %d, %0Nd and %% are allowed)"},
        {"%n.png", "unsupported conversion '%n'"},
        {"%x.png", "unsupported conversion '%x'"},
        {"%ld.png", "unsupported conversion '%l'"},
        {"%-4d.png", "unsupported conversion '%-'"},
        {"%5d.png", "unsupported conversion '%5d' (the width must be written %0Nd, N from 1 to 18)"},
        {"%0d.png", "unsupported conversion '%0d'"},
        {"%00d.png", "unsupported conversion '%00d'"},
        {"%019d.png", "unsupported conversion '%019d'"},
        {"%0999999999999d.png", "unsupported conversion '%0999999999999d'"},
        {"%04", "unsupported conversion '%04'"},
        {"frame%", "unsupported conversion '%'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string message = error_of([&] { expand_frame_pattern(c.pattern); });
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the quoted pattern.
        EXPECT_EQ(message.rfind("frame pattern '" + c.pattern + "': ", 0), 0u) << message;
        // A substring search, since most rows leave out the explanation in parentheses.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(FramePattern, SaysWhichNamesItLookedFor) {
    ScratchDir dir;
    // The width of 3 shows in the expected names, 000.png and 001.png, the two possible starts.
    const std::string pattern = (dir / "%03d.png").string();
    EXPECT_EQ(error_of([&] { expand_frame_pattern(pattern); }),
              "frame pattern '" + pattern + "': no file matches (neither " + (dir / "000.png").string() +
                  " nor " + (dir / "001.png").string() + " exists)");
}

} // namespace
} // namespace dravix::media
