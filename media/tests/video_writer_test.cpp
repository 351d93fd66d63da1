// The video writer: RGB frames into every container it offers, checked by decoding the file back
// through the video source and by the ffmpeg program; the codec chosen for each; odd sizes; and every
// argument it must refuse. What happens to the file on failure is in output_file_test.cpp.
#include "dravix/media/sources.h"
#include "dravix/media/video_writer.h"
#include "media_testing.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::error_of;
using testing::ScratchDir;
using testing::test_picture;

// Shared by write_video and expect_decodes_back, so a change here alters both the number written
// and the number expected.
constexpr int frame_total = 12;

// A colour picture whose gray differs in every frame.
std::vector<std::uint8_t> colour_picture(std::int32_t width, std::int32_t height, int frame) {
    // Each base sample becomes three bytes that differ from one another, so swapped or dropped
    // channels show up in the gray. A sample of 200 gives red 200, green (200 + 64) % 256 = 8 and
    // blue 55.
    const auto base = test_picture(width, height, frame);
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < base.size(); ++i) {
        rgb.push_back(base[i]);
        rgb.push_back(static_cast<std::uint8_t>((base[i] + 64) % 256));
        rgb.push_back(static_cast<std::uint8_t>(255 - base[i]));
    }
    return rgb;
}

// The gray the video source should compute from packed RGB. The weights 77, 150 and 29 add up to
// 256, so the shift by 8 divides by their sum and adding 128 first rounds to nearest. For (200, 8,
// 55) the sum is 18195, plus 128 is 18323, and the shift gives 71. The lossless cases compare
// exactly, so this must round just as the source's own luma does.
std::vector<std::uint8_t> gray_of(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> gray;
    // The bound i + 2 < size keeps the two reads after i inside the vector; an incomplete last
    // pixel would be ignored.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        gray.push_back(
            static_cast<std::uint8_t>((77 * rgb[i] + 150 * rgb[i + 1] + 29 * rgb[i + 2] + 128) >> 8));
    }
    return gray;
}

// The average absolute difference in gray levels, for lossy codecs where single pixels may stray.
// The length of the first picture sets both the number of samples compared and the divisor.
double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Both samples are widened to int first, so that 3 against 5 gives -2 and then 2.
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

// Writes `frame_total` colour pictures at 10 frames per second and returns the codec used.
std::string write_video(const std::filesystem::path& path,
                        std::int32_t width,
                        std::int32_t height,
                        const std::string& codec = {}) {
    // An empty codec leaves the choice to the writer, by the container; a name forces that
    // encoder.
    VideoWriter writer(path, width, height, 10.0, codec);
    for (int i = 0; i < frame_total; ++i) {
        const auto rgb = colour_picture(width, height, i);
        writer.write_rgb(rgb.data(), std::ptrdiff_t{width} * 3);
    }
    // Read before finish(): the count covers frames accepted, whether or not the encoder has given
    // out their packets yet.
    EXPECT_EQ(writer.frames_written(), frame_total);
    writer.finish();
    // The name is still there after finish(), and it is copied into the result before the writer
    // is destroyed.
    return writer.codec_name();
}

// Decodes the file through our source and checks each frame against the pictures written: exactly
// when `exact`, else on average within a few levels.
void expect_decodes_back(const std::filesystem::path& path,
                         std::int32_t width,
                         std::int32_t height,
                         bool exact) {
    const auto source = open_video(path);
    EXPECT_EQ(source->width(), width);
    EXPECT_EQ(source->height(), height);
    // An absent rate becomes 0.0 and so fails the comparison, with no need for a separate check.
    EXPECT_NEAR(source->frame_rate().value_or(0.0), 10.0, 1e-9);
    GrayFrame frame;
    int count = 0;
    while (source->next(frame)) {
        SCOPED_TRACE("frame " + std::to_string(count));
        // At 10 frames per second frame 3 belongs at 0.3 seconds. The small tolerance allows for
        // the container's time base and floating point, not for a frame that slipped.
        EXPECT_NEAR(frame.timestamp, 0.1 * count, 1e-6);
        // The expected picture is made again from the frame number, so a repeated or reordered
        // frame does not match its place.
        const auto expected = gray_of(colour_picture(width, height, count));
        if (exact) {
            EXPECT_EQ(frame.pixels, expected);
        } else {
            EXPECT_LT(mean_difference(frame.pixels, expected), 4.0);
        }
        ++count;
    }
    // Catches frames lost at the end, such as those an encoder still held when finish() was
    // called.
    EXPECT_EQ(count, frame_total);
    // The ffmpeg program decodes the whole file without a complaint.
    if (!testing::ffmpeg_program().empty()) {
        // The null output decodes and throws the pictures away. With the log level at error the
        // program prints nothing unless something is wrong, which is why empty output is checked
        // as well as the status.
        const auto checked = testing::run(
            {testing::ffmpeg_program(), "-nostdin", "-v", "error", "-i", path.string(), "-f", "null", "-"});
        EXPECT_EQ(checked.status, 0) << checked.output;
        EXPECT_EQ(checked.output, "");
    }
}

// Writes one clip for each row with no codec named, then reads it back. The upper-case .MOV row
// checks that the extension is matched without regard to case.
TEST(VideoWriter, WritesEveryContainerWithItsCodec) {
    // H.264 where this FFmpeg has libx264; Debian's does.
    const bool x264 = avcodec_find_encoder_by_name("libx264") != nullptr;
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        std::string codec;
        bool exact;
    };
    const std::vector<Case> cases = {
        {"clip.mp4", 64, 48, x264 ? "libx264" : "mpeg4", false},
        {"clip.m4v", 64, 48, x264 ? "libx264" : "mpeg4", false},
        {"clip.MOV", 64, 48, x264 ? "libx264" : "mpeg4", false},
        {"clip.mkv", 64, 48, "ffv1", true},
        {"clip.avi", 64, 48, "mpeg4", false},
        // Odd sizes: 4:4:4 for H.264, lossless RGB for FFV1.
        {"odd.mp4", 37, 23, x264 ? "libx264" : "mpeg4", false},
        {"odd.mkv", 37, 23, "ffv1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the listing below can be compared with a single name.
        ScratchDir dir;
        const auto path = dir / c.name;
        EXPECT_EQ(write_video(path, c.width, c.height), c.codec);
        // Only the finished file, no temporary beside it.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name});
        expect_decodes_back(path, c.width, c.height, c.exact);
    }
}

// Both encoders here differ from the container's usual choice or may do so: FFV1 replaces MPEG-4
// in the .avi, and stays lossless there, so it is compared exactly.
TEST(VideoWriter, UsesTheEncoderItIsGiven) {
    ScratchDir dir;
    EXPECT_EQ(write_video(dir / "mpeg4.mp4", 64, 48, "mpeg4"), "mpeg4");
    expect_decodes_back(dir / "mpeg4.mp4", 64, 48, false);
    EXPECT_EQ(write_video(dir / "ffv1.avi", 30, 20, "ffv1"), "ffv1");
    expect_decodes_back(dir / "ffv1.avi", 30, 20, true);
}

TEST(VideoWriter, RefusesWhatItCannotWrite) {
    ScratchDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string file;
        std::int32_t width;
        std::int32_t height;
        double rate;
        std::string codec;
        // A part of the expected message is enough, as it is looked for with find().
        const char* message;
    };
    // The largest size is chosen for its product: 65536 x 65536 is 2 to the power 32, which would
    // wrap to 0 in 32 bits and slip under the pixel limit.
    const std::vector<Case> cases = {
        {"clip.xyz",
         64,
         48,
         10,
         "",
         "cannot tell the container from the extension '.xyz' (use .mp4, .m4v, .mov, .mkv or .avi)"},
        {"clip", 64, 48, 10, "", "cannot tell the container from the extension ''"},
        {"clip.mp4", 64, 48, 10, "nonesuch", "this FFmpeg has no video encoder named 'nonesuch'"},
        {"clip.mp4", 64, 48, 10, "aac", "this FFmpeg has no video encoder named 'aac'"},
        {"clip.mp4", 64, 48, 10, "ffv1", "a .mp4 file cannot hold ffv1 video"},
        {"clip.mkv",
         64,
         48,
         0,
         "",
         "the frame rate must be above 0 and at most 1000 frames per second, not 0"},
        {"clip.mkv", 64, 48, -25, "", "the frame rate must be above 0"},
        {"clip.mkv", 64, 48, nan, "", "the frame rate must be above 0"},
        {"clip.mkv", 64, 48, 1e9, "", "the frame rate must be above 0"},
        {"clip.mkv", 0, 48, 10, "", "cannot write 0x48 video"},
        {"clip.mkv", 64, -2, 10, "", "cannot write 64x-2 video"},
        {"clip.mkv",
         65536,
         65536,
         10,
         "",
         "cannot write 65536x65536 video (each side positive, at most 67108864 pixels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto path = dir / c.file;
        const std::string message = error_of([&] { VideoWriter(path, c.width, c.height, c.rate, c.codec); });
        // Searching backwards from position 0 can match only at the start, so this says that the
        // message begins with the path.
        EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The writer creates its output after these checks, so a refused argument must not leave
        // even a temporary.
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST(VideoWriter, RefusesBadFramesAndUseAfterTheEnd) {
    ScratchDir dir;
    const auto path = dir / "clip.mkv";
    // Eight pixels of three bytes make a row of 24 bytes, the smallest stride accepted below; 23
    // is one too few.
    VideoWriter writer(path, 8, 4, 25.0);
    const auto rgb = colour_picture(8, 4, 0);
    EXPECT_NE(error_of([&] {
                  writer.write_rgb(nullptr, 24);
              }).find("frame 0 has no pixels or rows shorter than 24 bytes"),
              std::string::npos);
    EXPECT_NE(error_of([&] { writer.write_rgb(rgb.data(), 23); }).find("rows shorter than 24 bytes"),
              std::string::npos);
    // The two refusals above must not spoil the writer: this frame is accepted, and it is the one
    // counted at the end.
    writer.write_rgb(rgb.data(), 24);
    writer.finish();
    EXPECT_EQ(error_of([&] { writer.write_rgb(rgb.data(), 24); }),
              path.string() + ": cannot add a frame after finish()");
    EXPECT_EQ(error_of([&] { writer.finish(); }), path.string() + ": cannot finish after finish()");
    EXPECT_EQ(writer.frames_written(), 1);
}

TEST(VideoWriter, AMovedWriterCarriesOnAndTheOldOneRefuses) {
    ScratchDir dir;
    VideoWriter first(dir / "moved.mkv", 8, 4, 25.0);
    const auto rgb = colour_picture(8, 4, 0);
    first.write_rgb(rgb.data(), 24);
    // The move comes between two frames, so the encoder, muxer and open file all have to pass to
    // the new writer intact.
    VideoWriter second = std::move(first);
    second.write_rgb(rgb.data(), 24);
    EXPECT_EQ(error_of([&] { first.write_rgb(rgb.data(), 24); }),
              "cannot write to a video writer that was moved from");
    EXPECT_EQ(error_of([&] { first.finish(); }), "cannot finish a video writer that was moved from");
    // The plain getters answer with empty values on a moved-from writer, whereas writing and
    // finishing throw.
    EXPECT_EQ(first.codec_name(), "");
    EXPECT_EQ(first.frames_written(), 0);
    second.finish();
    EXPECT_EQ(second.frames_written(), 2);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"moved.mkv"});
}

TEST(VideoWriter, LeavesNothingWhenNotFinished) {
    ScratchDir dir;
    testing::write_file(dir / "kept.mkv", std::string("an older file"));
    {
        VideoWriter writer(dir / "kept.mkv", 16, 16, 10.0);
        const auto rgb = colour_picture(16, 16, 0);
        writer.write_rgb(rgb.data(), 48);
        // Destroyed without finish(): the temporary goes, the older file stays as it was.
    }
    { VideoWriter writer(dir / "never.mp4", 16, 16, 10.0); }
    // Neither a temporary nor never.mp4 may be listed, though that writer had already begun its
    // file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept.mkv"});
    const auto kept = testing::read_file(dir / "kept.mkv");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older file");
}

} // namespace
} // namespace dravix::media
