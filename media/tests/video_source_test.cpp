// The video source on files made by Debian's ffmpeg at test time: lossless FFV1 decoded to exactly
// the frames that went in, lossy H.264 and Motion JPEG close to them (with the luma range expanded),
// RGB video weighted by the documented rule; and every refusal, including damage and a change of
// frame size in the middle of a stream.
#include "dravix/media/sources.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::error_of;
using testing::run_ffmpeg;
using testing::ScratchDir;
using testing::test_picture;

// Makes small videos with ffmpeg or with FFmpeg's muxer, opens them with open_video and compares
// what comes out with the pictures that went in. The fixture owns the scratch folder and the
// encoding helpers; make_gray goes through make_from_raw, which goes through make. Videos built
// that way have this many frames at 10 per second, and read_all relies on both numbers, so a test
// with another length or rate needs its own loop. Refusals are checked either when opening or,
// through read_until_error, at the frame where reading stops.
constexpr int frame_total = 12;

// GoogleTest builds a new fixture for each test, so every test has a scratch folder of its own and
// file names may repeat between tests.
class VideoSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { DRAVIX_REQUIRE_FFMPEG(); }

    // Runs ffmpeg with `args` and the output file `name` in the scratch folder.
    std::filesystem::path make(const std::string& name, std::vector<std::string> args) {
        const auto path = dir_ / name;
        // The output path goes last because ffmpeg applies the options before an output file to
        // that file.
        args.push_back(path.string());
        const auto made = run_ffmpeg(args);
        // An ASSERT cannot be used in a function that returns a value. After a failure the path is
        // still returned, and the caller fails again when it uses the file.
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    }

    // Encodes `frame_total` raw frames at 10 frames per second, each `bytes_per_pixel` bytes of
    // `pix_fmt` made by `picture(i)`.
    std::filesystem::path make_from_raw(const std::string& name,
                                        std::int32_t width,
                                        std::int32_t height,
                                        const std::string& pix_fmt,
                                        const std::function<std::vector<std::uint8_t>(int)>& picture,
                                        const std::vector<std::string>& codec) {
        std::vector<std::uint8_t> raw;
        for (int i = 0; i < frame_total; ++i) {
            const auto frame = picture(i);
            raw.insert(raw.end(), frame.begin(), frame.end());
        }
        // Every call writes the same in.raw. That is fine as long as ffmpeg has finished before
        // the next call, which it has, since make needs its exit status.
        testing::write_file(dir_ / "in.raw", raw);
        // Raw input has no header, so format, size and rate must stand before -i to describe the
        // input. The codec options are added after it and so apply to the output.
        std::vector<std::string> args = {"-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         pix_fmt,
                                         "-s",
                                         std::to_string(width) + "x" + std::to_string(height),
                                         "-r",
                                         "10",
                                         "-i",
                                         (dir_ / "in.raw").string()};
        args.insert(args.end(), codec.begin(), codec.end());
        return make(name, args);
    }

    std::filesystem::path make_gray(const std::string& name,
                                    std::int32_t width,
                                    std::int32_t height,
                                    const std::vector<std::string>& codec) {
        // The size is captured by value, so the picture function does not depend on this call's
        // parameters.
        return make_from_raw(
            name, width, height, "gray", [=](int i) { return test_picture(width, height, i); }, codec);
    }

    ScratchDir dir_;
};

// Reads every frame, checking what every video made from `frame_total` frames at 10 frames per
// second must show.
std::vector<GrayFrame> read_all(FrameSource& source, std::int32_t width, std::int32_t height) {
    // The size must be known from opening alone, before a frame is read.
    EXPECT_EQ(source.width(), width);
    EXPECT_EQ(source.height(), height);
    // A missing rate becomes 0.0 and fails the comparison, where reading an empty optional would
    // be undefined.
    EXPECT_NEAR(source.frame_rate().value_or(0.0), 10.0, 1e-9);
    std::vector<GrayFrame> frames;
    GrayFrame frame;
    while (source.next(frame)) {
        SCOPED_TRACE("frame " + std::to_string(frames.size()));
        // frames.size() is the number of frames kept so far, and so the index this frame should
        // have; it grows only at the end of the loop body.
        EXPECT_EQ(frame.index, static_cast<std::int64_t>(frames.size()));
        EXPECT_EQ(frame.name, "frame " + std::to_string(frames.size()));
        // Frame 3 is due at 0.3 s. The tolerance absorbs rounding in the conversion from the
        // container's time units.
        EXPECT_NEAR(frame.timestamp, 0.1 * static_cast<double>(frames.size()), 1e-6);
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.height, height);
        EXPECT_EQ(frame.pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Copied, because the same frame object is filled again by the following call of next.
        frames.push_back(frame);
    }
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(frame_total));
    // Asking again after the end must give the end again, not an error or an old frame.
    EXPECT_FALSE(source.next(frame));
    // Containers that state a count must state the right one.
    if (source.frame_count().has_value()) {
        EXPECT_EQ(*source.frame_count(), frame_total);
    }
    return frames;
}

// The mean absolute difference of a decoded frame from what was encoded.
double mean_difference(const GrayFrame& frame, const std::vector<std::uint8_t>& expected) {
    // Expects at least as many pixels in the frame as in expected, because only the length of
    // expected bounds the loop. The differences are taken as int so that they can be negative: 3
    // against 5 is -2 and counts as 2. An empty expected would give 0 / 0, which is NaN.
    double sum = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        sum += std::abs(static_cast<int>(frame.pixels[i]) - static_cast<int>(expected[i]));
    }
    return sum / static_cast<double>(expected.size());
}

TEST_F(VideoSourceTest, LosslessGrayFfv1DecodesExactly) {
    // Both sides are odd. Decoders often pad rows in memory, so a reader that took the padding for
    // pixels would shift every row after the first.
    const auto path = make_gray("gray.mkv", 37, 23, {"-c:v", "ffv1"});
    const auto source = open_video(path);
    EXPECT_EQ(source->description(), path.string());
    const auto frames = read_all(*source, 37, 23);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].pixels, test_picture(37, 23, static_cast<std::int32_t>(i))) << "frame " << i;
    }
}

TEST_F(VideoSourceTest, LumaComesBackInTheFullRange) {
    struct Case {
        const char* name;
        const char* pix_fmt;
        // For 8-bit luma: the gray expected of a stored sample y (sources.h); null for deeper luma.
        int (*rule)(int y);
    };
    // Lossless FFV1 in each luma layout: limited range 8-bit (ffmpeg compresses 0..255 into 16..235
    // and the reader expands it back), full range 8-bit (taken as it is), and 10-bit, which goes
    // through swscale.
    const std::vector<Case> cases = {
        {"limited.mkv",
         "yuv420p",
         [](int y) { return std::clamp((2 * 255 * (y - 16) + 219) / (2 * 219), 0, 255); }},
        {"full.mkv", "yuvj420p", [](int y) { return y; }},
        {"ten-bit.mkv", "yuv420p10le", nullptr},
    };
    // Both sides are even because 4:2:0 stores chroma at half the width and height. A frame then
    // takes 1200 bytes of luma and 600 of chroma.
    constexpr std::int32_t w = 40;
    constexpr std::int32_t h = 30;
    constexpr std::size_t area = w * h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = make_gray(c.name, w, h, {"-pix_fmt", c.pix_fmt, "-c:v", "ffv1"});
        // The stored planes, as ffmpeg decodes them without conversion: 4:2:0 frames of 1.5 w h bytes.
        const auto planes = dir_ / "planes.raw";
        // Each case writes the same planes.raw, so run_ffmpeg has to let ffmpeg overwrite a file
        // that exists.
        const auto extracted =
            run_ffmpeg({"-i", path.string(), "-f", "rawvideo", "-pix_fmt", c.pix_fmt, planes.string()});
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        const auto stored = testing::read_file(planes);
        const auto source = open_video(path);
        const auto frames = read_all(*source, w, h);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const auto input = test_picture(w, h, static_cast<std::int32_t>(f));
            for (std::size_t i = 0; i < area; ++i) {
                // One step of error is allowed because limited range has only 220 codes for 256
                // grays, so some neighbouring grays share a code and cannot be told apart again.
                const int got = frames[f].pixels[i];
                // Close to what went in, whatever ffmpeg's conversion to YUV did; black and white exact.
                ASSERT_LE(std::abs(got - input[i]), 1) << "frame " << f << ", pixel " << i << ": " << got;
                if (input[i] == 0 || input[i] == 255) {
                    ASSERT_EQ(got, input[i]) << "frame " << f << ", pixel " << i;
                }
                // The limited-range rule is (y - 16) * 255 / 219 rounded to nearest, with both
                // parts doubled to stay in integers. For y = 126 it is (510 * 110 + 219) / 438 =
                // 128; 16 gives 0 and 235 gives 255. Codes outside 16..235 are clamped, so y = 0,
                // which works out as -18, becomes 0.
                if (c.rule != nullptr) {
                    // Guards the index below: 12 frames of 1800 bytes are 21600. Ten-bit samples
                    // take two bytes each, so this layout does not hold for them and their rule is
                    // null.
                    ASSERT_EQ(stored.size(), frames.size() * area * 3 / 2);
                    // The luma plane comes first in each frame, so pixel i of frame f is at f *
                    // 1800 + i; pixel 5 of frame 2 is byte 3605. The division by 2 is exact
                    // because the area is even.
                    const int y = stored[f * area * 3 / 2 + i];
                    ASSERT_EQ(got, c.rule(y)) << "frame " << f << ", pixel " << i << ", stored luma " << y;
                }
            }
        }
    }
}

TEST_F(VideoSourceTest, LossyVideoDecodesCloseWithTheFullGrayRange) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        bool count_stated;
    };
    // H.264 stores limited-range luma (black 16, white 235), Motion JPEG full range: both must come
    // back as 0..255.
    const std::vector<Case> cases = {
        {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "12"}, true},
        {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "2"}, true},
        // Matroska and WebM state a duration instead of a count: at a constant rate, it gives the count.
        {"h264.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "12"}, true},
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "10", "-b:v", "0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = open_video(make_gray(c.name, 64, 48, c.codec));
        EXPECT_EQ(source->frame_count().has_value(), c.count_stated);
        const auto frames = read_all(*source, 64, 48);
        EXPECT_EQ(source->frame_count().value_or(-1), static_cast<std::int64_t>(frames.size()));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto expected = test_picture(64, 48, static_cast<std::int32_t>(i));
            EXPECT_LT(mean_difference(frames[i], expected), 3.0);
            // Inside the black square (top left) and the white one (bottom right).
            EXPECT_LE(frames[i].pixels[5 * 64 + 5], 4);
            EXPECT_GE(frames[i].pixels[42 * 64 + 58], 251);
        }
    }
}

TEST_F(VideoSourceTest, RgbVideoIsWeightedLikeEveryColourSource) {
    constexpr std::int32_t w = 20;
    constexpr std::int32_t h = 10;
    // Red is the test picture, green its inverse and blue a pattern of its own, so mixed-up
    // channels or weights change the result. The bytes depend only on the frame number, so the
    // same call gives the input again for the comparison.
    const auto rgb = [](int frame) {
        std::vector<std::uint8_t> pixels;
        const auto gray = test_picture(w, h, frame);
        for (std::size_t i = 0; i < gray.size(); ++i) {
            pixels.push_back(gray[i]);
            pixels.push_back(static_cast<std::uint8_t>(255 - gray[i]));
            pixels.push_back(static_cast<std::uint8_t>(i * 13 % 256));
        }
        return pixels;
    };
    // FFV1 keeps RGB losslessly, so the gray that comes out is the rule applied to what went in.
    const auto source = open_video(make_from_raw("rgb.mkv", w, h, "rgb24", rgb, {"-c:v", "ffv1"}));
    const auto frames = read_all(*source, w, h);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto in = rgb(static_cast<int>(f));
        for (std::size_t i = 0; i < frames[f].pixels.size(); ++i) {
            // The weights add up to 256, so the shift by 8 divides by their sum, and 128 rounds to
            // nearest. Red 0, green 255, blue 0 gives (38250 + 128) >> 8 = 149, and white stays
            // 255.
            const int expected = (77 * in[3 * i] + 150 * in[3 * i + 1] + 29 * in[3 * i + 2] + 128) >> 8;
            ASSERT_EQ(frames[f].pixels[i], expected) << "frame " << f << ", difference at pixel " << i;
        }
    }
}

TEST_F(VideoSourceTest, DecodesAFullHdStream) {
    // Large enough for FFmpeg's frame and slice threads to join in.
    const auto path = make("hd.mkv",
                           {"-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=1920x1080:rate=25",
                            "-frames:v",
                            "8",
                            "-pix_fmt",
                            "gray",
                            "-c:v",
                            "ffv1",
                            "-level",
                            "3",
                            "-slices",
                            "16"});
    const auto source = open_video(path);
    GrayFrame frame;
    int count = 0;
    while (source->next(frame)) {
        // count is raised after the check, so here it is the index of the frame: the eighth is due
        // at 7 / 25 = 0.28 s. read_all does not fit, as it expects 12 frames at 10 per second.
        EXPECT_NEAR(frame.timestamp, count / 25.0, 1e-6);
        ++count;
    }
    EXPECT_EQ(count, 8);
    // Read after next has returned false, so this also requires that reaching the end leaves the
    // last picture in place.
    EXPECT_EQ(frame.width, 1920);
    EXPECT_EQ(frame.height, 1080);
}

TEST_F(VideoSourceTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        // Creates the file when the loop reaches the case, so a failure while making it is
        // reported under that case's name.
        std::function<std::filesystem::path()> make;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return dir_ / "missing.mkv"; }, "does not exist"},
        {"folder",
         [&] {
             std::filesystem::create_directory(dir_ / "folder.mkv");
             return dir_ / "folder.mkv";
         },
         "is a folder, not a video file"},
        {"empty file",
         [&] {
             testing::write_file(dir_ / "empty.mkv", std::string());
             return dir_ / "empty.mkv";
         },
         "is not a media file FFmpeg can read (Invalid data found when processing input)"},
        {"prose",
         [&] {
             std::string text;
             for (int i = 0; i < 200; ++i) {
                 text += "These lines are not a video at all.\n";
             }
             testing::write_file(dir_ / "notes.mp4", text);
             return dir_ / "notes.mp4";
         },
         "is not a media file FFmpeg can read"},
        {"audio only",
         [&] {
             return make("sound.wav", {"-f", "lavfi", "-i", "sine=duration=0.2"});
         },
         "has no video stream"},
        {"audio with cover art",
         [&] {
             // The picture has to exist before the second command takes it as an input.
             make("cover.png", {"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"});
             // FFmpeg presents attached cover art as a video stream with a special disposition.
             // The expected refusal means that such a stream must not be chosen as the video.
             return make("song.mp3",
                         {"-f",
                          "lavfi",
                          "-i",
                          "sine=duration=0.3",
                          "-i",
                          (dir_ / "cover.png").string(),
                          "-map",
                          "0:a",
                          "-map",
                          "1:v",
                          "-c:a",
                          "libmp3lame",
                          "-c:v",
                          "png",
                          "-disposition:v",
                          "attached_pic",
                          "-id3v2_version",
                          "3"});
         },
         "has no video stream"},
        {"a codec FFmpeg does not know",
         [&] {
             // The stream is ordinary MPEG-4, but AVI identifies a codec by its four-character
             // tag. With ABCD in its place FFmpeg finds no codec, and the message can only show
             // the tag.
             return make("unknown.avi",
                         {"-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=32x32:rate=10",
                          "-frames:v",
                          "3",
                          "-c:v",
                          "mpeg4",
                          "-vtag",
                          "ABCD",
                          "-strict",
                          "-2"});
         },
         "uses a video codec FFmpeg does not know (tag ABCD)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = c.make();
        const std::string message = error_of([&] { open_video(path); });
        // rfind with position 0 tries only the start of the text, so this checks that the message
        // begins with the path.
        EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// A Matroska file written by FFmpeg's libraries: three packets of filler bytes, stated to be video
// of `codec` at the given size. False when the muxer will not store that codec.
bool write_packets(const std::filesystem::path& path, AVCodecID codec, int width, int height) {
    AVFormatContext* muxer = nullptr;
    if (avformat_alloc_output_context2(&muxer, nullptr, "matroska", path.c_str()) < 0) {
        return false;
    }
    // The query answers 1 for yes, 0 for no and a negative error when it cannot tell; only a clear
    // yes goes on.
    bool ok = avformat_query_codec(muxer->oformat, codec, FF_COMPLIANCE_NORMAL) == 1;
    // The stream belongs to the muxer and is freed with it at the end.
    AVStream* stream = ok ? avformat_new_stream(muxer, nullptr) : nullptr;
    ok = stream != nullptr;
    if (ok) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = codec;
        stream->codecpar->width = width;
        stream->codecpar->height = height;
        stream->time_base = AVRational{1, 10};
        // The output must be open before the header is written. The time base set above is only a
        // wish, which writing the header may replace.
        ok = avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(muxer, nullptr) >= 0;
    }
    for (int i = 0; ok && i < 3; ++i) {
        AVPacket* packet = av_packet_alloc();
        ok = packet != nullptr && av_new_packet(packet, 64) >= 0;
        if (ok) {
            std::fill(packet->data, packet->data + 64, static_cast<std::uint8_t>(i + 1));
            // Converted from tenths of a second to the time base in force after the header. In
            // milliseconds, packet 2 gets 200. Equal pts and dts mean that frames are shown in the
            // order they are stored.
            packet->pts = packet->dts = av_rescale_q(i, AVRational{1, 10}, stream->time_base);
            packet->flags = AV_PKT_FLAG_KEY;
            ok = av_interleaved_write_frame(muxer, packet) >= 0;
        }
        // Writing takes over the packet's data but not the packet itself, so it is freed on every
        // turn, also after a failure.
        av_packet_free(&packet);
    }
    // Skipped after an earlier failure, because a trailer may only follow a header that was
    // written.
    ok = ok && av_write_trailer(muxer) >= 0;
    // Closed before the muxer is freed, because the muxer holds the pointer and freeing it does
    // not close the file. It may still be null here, which avio_closep accepts.
    avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    return ok;
}

TEST_F(VideoSourceTest, NamesACodecThisFfmpegCannotDecode) {
    const auto path = dir_ / "undecodable.mkv";
    for (const AVCodecID id : {AV_CODEC_ID_AVS3, AV_CODEC_ID_AVS2, AV_CODEC_ID_VVC}) {
        // The decoder is looked up first, so a file is written only for a codec that cannot be
        // decoded. The first one that can also be stored decides the test.
        if (avcodec_find_decoder(id) == nullptr && write_packets(path, id, 32, 32)) {
            EXPECT_EQ(error_of([&] { open_video(path); }),
                      path.string() + ": uses the video codec " + avcodec_get_name(id) +
                          ", which this FFmpeg cannot decode");
            return;
        }
    }
    GTEST_SKIP() << "this FFmpeg decodes every codec the test knows how to store";
}

TEST_F(VideoSourceTest, RefusesFramesAboveTheCapBeforeDecodingThem) {
    const auto path = dir_ / "huge.mkv";
    ASSERT_TRUE(write_packets(path, AV_CODEC_ID_FFV1, 9000, 8000));
    EXPECT_EQ(error_of([&] { open_video(path); }),
              path.string() + ": frame size 9000x8000 is above the limit of 67108864 pixels");
}

// A raw H.264 stream states no size before its parameter sets are parsed: the decoders that probe the
// stream must refuse its pictures before allocating them. They once took 380 MB for a 12000x12000
// frame; a child measures its own high-water mark around the refusal (without the sanitizers, whose
// shadow memory would count).
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(VideoSourceTest, RefusesAnOversizedStreamWithoutAllocatingAPicture) {
    DRAVIX_REQUIRE_FFMPEG();
    const auto path = dir_ / "huge.264";
    const auto made = run_ffmpeg({"-f",
                                  "lavfi",
                                  "-i",
                                  "color=size=12000x12000:rate=1",
                                  "-frames:v",
                                  "1",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  path.string()});
    if (made.status != 0) {
        GTEST_SKIP() << "this ffmpeg cannot encode 12000x12000 H.264: " << made.output;
    }
    const std::string expected =
        path.string() + ": frame size 12000x12000 is above the limit of 67108864 pixels";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        std::string message;
        try {
            open_video(path);
        } catch (const Error& e) {
            message = e.what();
        } catch (...) {
        }
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        // Kilobytes: less than one picture of 144 million luma and 72 million chroma bytes.
        const long grown = after.ru_maxrss - before.ru_maxrss;
        std::_Exit(message != expected ? 1 : grown > 150 * 1024 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the refusal said something else";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the refusal allocated a picture";
}
#endif

// Reads until the source throws; returns the message and how many frames came before.
std::pair<std::string, std::int64_t> read_until_error(FrameSource& source) {
    GrayFrame frame;
    // Counts the frames read without error, which is also the index of the frame that failed. An
    // empty message means that the stream ended normally.
    std::int64_t count = 0;
    try {
        while (source.next(frame)) {
            ++count;
        }
    } catch (const Error& e) {
        return {e.what(), count};
    }
    return {"", count};
}

TEST_F(VideoSourceTest, NamesTheFrameWhereTheStreamIsDamaged) {
    // FFV1 version 3 guards every slice with a CRC.
    const auto path = make_gray("damaged.mkv", 64, 48, {"-c:v", "ffv1", "-level", "3", "-slicecrc", "1"});
    auto bytes = testing::read_file(path);
    // With more than 1000 bytes, the 16 damaged below, starting at six tenths of the file, lie
    // inside it: at 2000 bytes they are 1200 to 1215.
    ASSERT_GT(bytes.size(), 1000u);
    // Somewhere in the middle of the frames, far from the headers and the index.
    for (std::size_t i = bytes.size() * 6 / 10; i < bytes.size() * 6 / 10 + 16; ++i) {
        // XOR with a value other than zero changes every byte for certain, while a fixed value
        // might match what was already there.
        bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ 0x5A);
    }
    testing::write_file(path, bytes);
    const auto source = open_video(path);
    const auto [message, before] = read_until_error(*source);
    ASSERT_FALSE(message.empty()) << "the damage went unnoticed";
    EXPECT_GT(before, 0);
    EXPECT_LT(before, frame_total);
    // The text stops at the opening bracket because FFmpeg's own reason follows, and the test does
    // not depend on its wording.
    EXPECT_EQ(message.rfind(path.string() + ": frame " + std::to_string(before) + " cannot be decoded (", 0),
              0u)
        << message;
    GrayFrame frame;
    // After the error the source is at its end; it does not go on to the undamaged frames behind
    // the break.
    EXPECT_FALSE(source->next(frame));
}

// Every codec family the tests make videos with, cut short and with bytes turned: each is read up to
// a frame and fails there naming it, never ending the process (FFmpeg's frame threads once asserted
// on a damaged MPEG-4 frame) and never ending quietly (a Matroska file cut short once gave its first
// frames as if they were all).
TEST_F(VideoSourceTest, ADamagedVideoGivesItsGoodFramesThenNamesTheFrame) {
    DRAVIX_REQUIRE_FFMPEG();
    for (const testing::DamagedVideo& video : testing::damaged_videos()) {
        SCOPED_TRACE(video.name);
        const auto [intact, damaged] = testing::make_damaged_video(video, dir_.path());
        std::vector<std::vector<std::uint8_t>> expected;
        {
            const auto source = open_video(intact);
            for (GrayFrame frame; source->next(frame);) {
                expected.push_back(frame.pixels);
            }
        }
        ASSERT_EQ(expected.size(), std::size_t{testing::damaged_video_frames});
        std::string message;
        std::int64_t before = 0;
        try {
            const auto source = open_video(damaged);
            GrayFrame frame;
            while (source->next(frame)) {
                ASSERT_LT(before, testing::damaged_video_frames);
                EXPECT_EQ(frame.pixels, expected[static_cast<std::size_t>(before)]) << "frame " << before;
                ++before;
            }
            EXPECT_FALSE(source->next(frame)) << "after the end";
        } catch (const Error& e) {
            message = e.what();
        }
        ASSERT_FALSE(message.empty()) << "the damage went unnoticed after " << before << " frames";
        EXPECT_LT(before, testing::damaged_video_frames);
        const std::string named = damaged.string() + ": frame " + std::to_string(before) + " cannot be ";
        EXPECT_EQ(message.rfind(named, 0), 0u) << message;
    }
}

TEST_F(VideoSourceTest, RefusesAChangeOfFrameSize) {
    // MPEG transport streams may change size mid-stream: two of them back to back do.
    const auto small =
        make("small.ts",
             {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "10", "-c:v", "mpeg2video"});
    // The first clip has 10 frames at 10 per second and lasts one second, so the offset of 1 lets
    // the second carry on from there instead of going back to the start. Only the width differs,
    // so comparing heights alone would miss the change.
    const auto large = make("large.ts",
                            {"-f",
                             "lavfi",
                             "-i",
                             "testsrc=size=80x48:rate=10",
                             "-frames:v",
                             "10",
                             "-c:v",
                             "mpeg2video",
                             "-output_ts_offset",
                             "1"});
    auto joined = testing::read_file(small);
    const auto second = testing::read_file(large);
    joined.insert(joined.end(), second.begin(), second.end());
    const auto path = dir_ / "joined.ts";
    testing::write_file(path, joined);
    const auto source = open_video(path);
    const auto [message, before] = read_until_error(*source);
    EXPECT_GT(before, 0);
    // The number in the message must match the frames already delivered, and both sizes must be
    // given. How many came before is left open, apart from being more than none.
    EXPECT_EQ(message,
              path.string() + ": frame " + std::to_string(before) +
                  " is 80x48, but the video began with 64x48; a change of frame size is refused");
}

} // namespace
} // namespace dravix::media
