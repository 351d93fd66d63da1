// Frames in: the gray frame every source hands out, and the interface of a source.
//
// Every source turns its pictures into 8-bit gray frames of one size; a frame of another size in the
// middle of a source is an error, never silently rescaled. Errors are dravix::media::Error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravix::media {

// Largest frame accepted from any source, in pixels (8192 x 8192): a frame then fits comfortably in
// memory and no size product of a reader comes near overflow.
inline constexpr std::int64_t max_frame_pixels = std::int64_t{1} << 26;

struct GrayFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Rows contiguous, `width` bytes each, top row first.
    std::vector<std::uint8_t> pixels;
    // 0-based position in the source.
    std::int64_t index = 0;
    // Seconds, as the container states them; NaN when the source has no timestamps.
    double timestamp = 0.0;
    // The file name, or "frame N", for messages.
    std::string name;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Fills `frame` with the next frame and returns true, or returns false at the end. The frame's
    // pixel buffer is reused, so that reading a long source allocates once. Throws Error on a frame
    // that cannot be read; the source is then finished, and what `frame` then holds is left undefined.
    virtual bool next(GrayFrame& frame) = 0;

    // Passes over the next frame: true, or false at the end. An image sequence passes over a file
    // without reading it; every other source reads the frame (a video has to decode it anyway) and
    // throws as next() does, into a buffer of its own that every skip reuses.
    virtual bool skip() { return next(skipped_); }

    // The number of frames, when the source knows it before reading them.
    virtual std::optional<std::int64_t> frame_count() const = 0;
    // Frames per second, when the source states it.
    virtual std::optional<double> frame_rate() const = 0;
    // The frame size; every source knows it once opened.
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    // What the source reads from (a file name, "standard input"), for messages.
    virtual const std::string& description() const = 0;

  private:
    GrayFrame skipped_;
};

} // namespace dravix::media
