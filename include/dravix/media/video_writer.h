// VideoWriter: RGB frames into a video file through FFmpeg's libraries, at a constant frame rate.
//
// The container follows the file's extension, and each has a default codec:
//   .mp4 .m4v .mov   H.264 (libx264, constant quality 18) where this FFmpeg has it, else mpeg4
//   .mkv             FFV1, lossless, in RGB: the frames decode back exactly
//   .avi             mpeg4 (MPEG-4 Visual, quality scale 3), which players of AVI files expect
// Lossy codecs get 4:2:0 YUV (BT.601, limited range, tagged so) for the widest playback, except
// H.264 at an odd width or height, which 4:2:0 cannot hold and which gets 4:4:4.
//
// The video is written to a temporary file beside the target and renamed into place by finish();
// on any error, or when the writer is destroyed without finish(), the temporary is removed. Errors
// throw dravix::media::Error, after which the writer only accepts destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace dravix::media {

class VideoWriter {
  public:
    // `frame_rate` frames per second (positive, at most 1000); `codec`, when not empty, is the name
    // of an FFmpeg encoder ("libx264", "mpeg4", "ffv1", ...) to use instead of the default.
    VideoWriter(const std::filesystem::path& path,
                std::int32_t width,
                std::int32_t height,
                double frame_rate,
                const std::string& codec = {});
    ~VideoWriter();
    VideoWriter(VideoWriter&&) noexcept;
    VideoWriter& operator=(VideoWriter&&) noexcept;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Appends one frame of width * height RGB pixels; row y starts at rgb + y * row_stride, and
    // row_stride is at least width * 3.
    void write_rgb(const std::uint8_t* rgb, std::ptrdiff_t row_stride);

    // Flushes the encoder, completes the file and renames it into place.
    void finish();

    // The FFmpeg encoder in use ("libx264", "mpeg4", "ffv1", ...); empty for a writer moved from.
    const std::string& codec_name() const;
    std::int64_t frames_written() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace dravix::media
