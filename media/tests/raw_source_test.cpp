// Raw gray frames on a pipe: what ffmpeg writes with -f rawvideo -pix_fmt gray, read frame by frame;
// a stream that ends inside a frame, and sizes that cannot be, refused with their reasons.
#include "dravix/media/sources.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::Child;
using testing::error_of;
using testing::ScratchDir;
using testing::test_picture;

// Feeds headerless gray bytes to open_raw through descriptors and to open_raw_file through a path,
// and checks how they are cut into frames of width x height bytes. Nothing in the stream marks a
// frame, so input that stops on a frame boundary is a normal end and input that stops inside a
// frame is an error, for next and skip alike. Tests that fill a pipe themselves close its write
// end before reading, since a read would otherwise wait for more bytes instead of seeing the end.
TEST(RawSource, ReadsFramesFfmpegPipesIn) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    constexpr std::int32_t w = 33;
    constexpr std::int32_t h = 17;
    constexpr int frames = 6;
    // Six frames of 33 x 17 = 561 bytes, 3366 in all. The "33x17" given to ffmpeg repeats w and h
    // as text and has to change with them.
    std::vector<std::uint8_t> raw;
    for (int i = 0; i < frames; ++i) {
        const auto picture = test_picture(w, h, i);
        raw.insert(raw.end(), picture.begin(), picture.end());
    }
    testing::write_file(dir / "in.raw", raw);
    // ffmpeg decodes the file and pipes its frames to us, as it would to standard input.
    Child ffmpeg({testing::ffmpeg_program(),
                  "-nostdin",
                  "-hide_banner",
                  "-loglevel",
                  "error",
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  "gray",
                  "-s",
                  "33x17",
                  "-r",
                  "10",
                  "-i",
                  (dir / "in.raw").string(),
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  "gray",
                  "-"});
    const auto source = open_raw(ffmpeg.output_fd(), w, h, "ffmpeg's pipe");
    EXPECT_EQ(source->width(), w);
    EXPECT_EQ(source->height(), h);
    // A pipe does not tell its length, so there is no count to report before the end is reached.
    EXPECT_FALSE(source->frame_count().has_value());
    EXPECT_EQ(source->description(), "ffmpeg's pipe");
    GrayFrame frame;
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(source->next(frame));
        EXPECT_EQ(frame.index, i);
        EXPECT_EQ(frame.name, "frame " + std::to_string(i));
        EXPECT_TRUE(std::isnan(frame.timestamp));
        EXPECT_EQ(frame.pixels, test_picture(w, h, i));
    }
    EXPECT_FALSE(source->next(frame));
    // Waited for after the stream has ended, when ffmpeg has written everything; a status of 0
    // shows that the end came from a normal exit and not from a failed ffmpeg.
    EXPECT_EQ(ffmpeg.wait(), 0);
}

TEST(RawSource, RefusesAStreamThatEndsInsideAFrame) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // One frame and a half of a 4 x 2 picture.
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Nobody reads yet, so the bytes must fit in the pipe's buffer or this write would block;
    // twelve do easily.
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    const auto source = open_raw(fds[0], 4, 2);
    GrayFrame frame;
    ASSERT_TRUE(source->next(frame));
    EXPECT_EQ(frame.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The 12 bytes hold frame 0 (8 bytes) and 4 of the 8 bytes of frame 1. No name was passed to
    // open_raw, so the message uses the default, "standard input".
    EXPECT_EQ(error_of([&] { source->next(frame); }),
              "standard input: the stream ends inside frame 1 (4 of 8 bytes)");
    // The error is given once; after it the source is at its end and does not throw again.
    EXPECT_FALSE(source->next(frame));
    ::close(fds[0]);
}

TEST(RawSource, PassingOverAFrameReadsIt) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    const auto source = open_raw(fds[0], 2, 2);
    GrayFrame frame;
    // A 2 x 2 frame is 4 bytes, so this consumes 1 to 4. The skipped frame still counts: the next
    // one has index 1 and starts at byte 5.
    ASSERT_TRUE(source->skip());
    ASSERT_TRUE(source->next(frame));
    EXPECT_EQ(frame.index, 1);
    EXPECT_EQ(frame.pixels, (std::vector<std::uint8_t>{5, 6, 7, 8}));
    // Passing over the half frame at the end is refused as reading it is.
    EXPECT_EQ(error_of([&] { source->skip(); }),
              "standard input: the stream ends inside frame 2 (2 of 4 bytes)");
    EXPECT_FALSE(source->skip());
    ::close(fds[0]);
}

TEST(RawSource, AnEmptyStreamHasNoFrames) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    const auto source = open_raw(fds[0], 4, 2);
    GrayFrame frame;
    // Zero bytes end on the boundary before frame 0, so this is an end and not a short frame.
    EXPECT_FALSE(source->next(frame));
    ::close(fds[0]);
}

TEST(RawSource, RefusesSizesThatCannotBe) {
    struct Case {
        int fd;
        std::int32_t width;
        std::int32_t height;
        const char* message;
    };
    // The sizes in the messages are width x height, so "0x10" is no hexadecimal number. 65536 x
    // 65536 is 2^32, which would wrap to 0 in 32 bits and slip under the cap; INT32_MAX squared
    // still fits in 64 bits.
    const std::vector<Case> cases = {
        {0, 0, 10, "standard input: raw frame size 0x10 must be positive"},
        {0, 10, -1, "standard input: raw frame size 10x-1 must be positive"},
        {0, 65536, 65536, "standard input: raw frame size 65536x65536 is above the limit of 67108864 pixels"},
        {0, INT32_MAX, INT32_MAX, "is above the limit"},
        {-1, 4, 4, "standard input: not an open file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_NE(error_of([&] { open_raw(c.fd, c.width, c.height); }).find(c.message), std::string::npos);
    }
}

TEST(RawSource, ReportsAReadError) {
    // A descriptor open for writing only cannot be read.
    ScratchDir dir;
    // The access mode belongs to the descriptor, so the read fails even for root, which a file
    // without read permission would not ensure.
    const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Opening succeeds because the descriptor is open; the failure shows only at the first read.
    const auto source = open_raw(fd, 2, 2, "out");
    GrayFrame frame;
    EXPECT_EQ(error_of([&] { source->next(frame); }), "out: frame 0 cannot be read (Bad file descriptor)");
    ::close(fd);
}

TEST(RawSource, ReadsANamedFileAndSaysWhyOneCannotBeOpened) {
    ScratchDir dir;
    testing::write_file(dir / "two.raw", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    const auto source = open_raw_file(dir / "two.raw", 2, 2);
    GrayFrame frame;
    ASSERT_TRUE(source->next(frame));
    EXPECT_EQ(frame.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(source->next(frame));
    EXPECT_EQ(frame.pixels, (std::vector<std::uint8_t>{5, 6, 7, 8}));
    EXPECT_FALSE(source->next(frame));

    // Kept as a string because the exact message is built from it below.
    const std::string missing = (dir / "none.raw").string();
    EXPECT_EQ(error_of([&] { open_raw_file(missing, 2, 2); }), missing + ": does not exist");
    // The size is checked with the file open, and the file is closed again.
    EXPECT_NE(error_of([&] {
                  open_raw_file(dir / "two.raw", 0, 2);
              }).find("two.raw: raw frame size 0x2 must be positive"),
              std::string::npos);
}

} // namespace
} // namespace dravix::media
