// The raw source: gray frames of a given size back to back on a file descriptor (a pipe from ffmpeg or
// GStreamer, usually).
#include "dravix/media/error.h"
#include "dravix/media/sources.h"
#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace dravix::media {
namespace {

// Reads frames strictly forward and never seeks, so a pipe serves as well as a file. The stream
// has no header or frame marks: the byte count alone says where a frame ends, so a wrong size
// shifts every later frame.
class RawSource final : public FrameSource {
  public:
    RawSource(int fd, std::int32_t width, std::int32_t height, std::string description, bool owns_fd = false)
        : fd_(fd), width_(width), height_(height), description_(std::move(description)), owns_fd_(owns_fd) {
        if (fd < 0) {
            throw Error(description_ + ": not an open file descriptor");
        }
        if (width <= 0 || height <= 0) {
            throw Error(description_ + ": raw frame size " + std::to_string(width) + "x" +
                        std::to_string(height) + " must be positive");
        }
        // Multiplied in 64 bits, because two large 32-bit sides would overflow before the
        // comparison.
        if (std::int64_t{width} * height > max_frame_pixels) {
            throw Error(description_ + ": raw frame size " + std::to_string(width) + "x" +
                        std::to_string(height) + " is above the limit of " +
                        std::to_string(max_frame_pixels) + " pixels");
        }
        frame_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }

    // Returns true for a whole frame and false when the stream ends between frames; it throws when
    // a read fails or the stream ends partway. The pixels are read straight into the caller's
    // buffer, so after a false return or a throw they may be overwritten while width, height and
    // index keep their old values.
    bool next(GrayFrame& frame) override {
        if (finished_) {
            return false;
        }
        frame.pixels.resize(frame_bytes_);
        std::size_t got = 0;
        // A pipe often hands over less than was asked for, so reads are added up until the frame
        // is full.
        while (got < frame_bytes_) {
            const std::int64_t n = detail::read_some(fd_, frame.pixels.data() + got, frame_bytes_ - got);
            if (n < 0) {
                // A signal interrupted the read before it gave any bytes; asking again loses
                // nothing.
                if (errno == EINTR) {
                    continue;
                }
                // Set before the throw, so that a later call returns false instead of resuming in
                // the middle of a frame.
                finished_ = true;
                throw Error(description_ + ": frame " + std::to_string(index_) + " cannot be read (" +
                            std::strerror(errno) + ")");
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // With 4x2 frames of 8 bytes, a 16-byte stream gives two frames and then ends here. A
        // 20-byte stream gives two frames and then throws below with 4 of 8 bytes.
        if (got == 0) {
            finished_ = true;
            return false;
        }
        if (got < frame_bytes_) {
            finished_ = true;
            throw Error(description_ + ": the stream ends inside frame " + std::to_string(index_) + " (" +
                        std::to_string(got) + " of " + std::to_string(frame_bytes_) + " bytes)");
        }
        frame.width = width_;
        frame.height = height_;
        frame.index = index_;
        // Raw bytes carry no times, and NaN cannot be mistaken for a real one.
        frame.timestamp = std::numeric_limits<double>::quiet_NaN();
        frame.name = "frame " + std::to_string(index_);
        // Advanced only after a complete frame, so the error messages above name the frame being
        // read, counted from 0.
        ++index_;
        return true;
    }

    std::optional<std::int64_t> frame_count() const override { return std::nullopt; }
    std::optional<double> frame_rate() const override { return std::nullopt; }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    const std::string& description() const override { return description_; }

    ~RawSource() override {
        if (owns_fd_) {
            detail::close_file(fd_);
        }
    }
    // A copy would share the descriptor, and with owns_fd_ set both destructors would close it.
    RawSource(const RawSource&) = delete;
    RawSource& operator=(const RawSource&) = delete;

  private:
    int fd_;
    std::int32_t width_;
    std::int32_t height_;
    std::string description_;
    // True only for descriptors opened by open_raw_file; one passed to open_raw stays the caller's
    // to close.
    bool owns_fd_;
    std::size_t frame_bytes_ = 0;
    std::int64_t index_ = 0;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<FrameSource>
open_raw(int fd, std::int32_t width, std::int32_t height, std::string description) {
    return std::make_unique<RawSource>(fd, width, height, std::move(description));
}

std::unique_ptr<FrameSource>
open_raw_file(const std::filesystem::path& path, std::int32_t width, std::int32_t height) {
    const std::string name = path.string();
    const int fd = detail::open_for_reading(path);
    if (fd < 0) {
        throw Error(name + ": " +
                    (errno == ENOENT ? std::string("does not exist")
                                     : "cannot be opened (" + std::string(std::strerror(errno)) + ")"));
    }
    // When the constructor throws, the destructor does not run, so the descriptor has to be closed
    // here. Once construction succeeds, the source closes it.
    try {
        return std::make_unique<RawSource>(fd, width, height, name, true);
    } catch (...) {
        detail::close_file(fd);
        throw;
    }
}

} // namespace dravix::media
