#include "frame_input.h"

#include <dravix/media/error.h>
#include <dravix/media/sources.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dravix::flow {
namespace {

// A file of raw frames, open for as long as its source reads it.
class RawFile final : public media::FrameSource {
  public:
    RawFile(const std::string& path, FrameSize size) {
        fd_ = ::open(path.c_str(), O_RDONLY | binary_flag);
        if (fd_ < 0) {
            throw media::Error(path + ": " +
                               (errno == ENOENT
                                    ? std::string("does not exist")
                                    : "cannot be opened (" + std::string(std::strerror(errno)) + ")"));
        }
        try {
            source_ = media::open_raw(fd_, size.width, size.height, path);
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }
    ~RawFile() override {
        source_.reset();
        ::close(fd_);
    }

    bool next(media::GrayFrame& frame) override { return source_->next(frame); }
    bool skip() override { return source_->skip(); }
    std::optional<std::int64_t> frame_count() const override { return source_->frame_count(); }
    std::optional<double> frame_rate() const override { return source_->frame_rate(); }
    std::int32_t width() const override { return source_->width(); }
    std::int32_t height() const override { return source_->height(); }
    const std::string& description() const override { return source_->description(); }

  private:
#ifdef _WIN32
    static constexpr int binary_flag = O_BINARY;
#else
    static constexpr int binary_flag = O_CLOEXEC;
#endif
    int fd_ = -1;
    std::unique_ptr<media::FrameSource> source_;
};

bool names_a_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

} // namespace

std::unique_ptr<media::FrameSource> open_input(const Options& options) {
    const std::vector<std::string>& inputs = options.inputs;
    if (options.raw_size) {
        if (inputs.front() == "-") {
#ifdef _WIN32
            // Standard input is opened in text mode, which would swallow the bytes 13 and 26.
            _setmode(0, O_BINARY);
#endif
            return media::open_raw(0, options.raw_size->width, options.raw_size->height, "standard input");
        }
        return std::make_unique<RawFile>(inputs.front(), *options.raw_size);
    }
    if (inputs.size() > 1) {
        return media::open_image_sequence(std::vector<std::filesystem::path>(inputs.begin(), inputs.end()));
    }
    const std::string& input = inputs.front();
    if (!names_a_file(input) && input.find('%') != std::string::npos) {
        return media::open_image_sequence(media::expand_frame_pattern(input));
    }
#ifdef DRAVIX_FLOW_FFMPEG
    if (media::looks_like_image_file(input)) {
        return media::open_image_sequence({input});
    }
    return media::open_video(input);
#else
    // No video reader here: the image reader says what is wrong with anything else.
    return media::open_image_sequence({input});
#endif
}

FrameSelection::FrameSelection(media::FrameSource& source,
                               std::int64_t start,
                               std::int64_t step,
                               std::optional<std::int64_t> frames)
    : source_(source), start_(start), step_(step), limit_(frames) {
    if (const std::optional<std::int64_t> total = source.frame_count()) {
        // Frames start, start + step, ... below the total.
        const std::int64_t available = *total > start ? (*total - start - 1) / step + 1 : 0;
        count_ = frames ? std::min(available, *frames) : available;
    }
}

bool FrameSelection::next(media::GrayFrame& frame) {
    if (limit_ && taken_ >= *limit_) {
        return false;
    }
    // Before the first frame, everything up to --start; after it, the step - 1 frames in between.
    const std::int64_t passes = taken_ == 0 ? start_ : step_ - 1;
    for (std::int64_t i = 0; i < passes; ++i) {
        if (!source_.skip()) {
            limit_ = taken_;
            return false;
        }
    }
    if (!source_.next(frame)) {
        limit_ = taken_;
        return false;
    }
    ++taken_;
    return true;
}

} // namespace dravix::flow
