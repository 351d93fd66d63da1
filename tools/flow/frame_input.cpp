#include "frame_input.h"

#include <dravix/media/error.h>
#include <dravix/media/sources.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dravix::flow {
namespace {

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
        return media::open_raw_file(inputs.front(), options.raw_size->width, options.raw_size->height);
    }
    if (inputs.size() > 1) {
        return media::open_image_sequence(std::vector<std::filesystem::path>(inputs.begin(), inputs.end()));
    }
    const std::string& input = inputs.front();
    if (!names_a_file(input) && input.find('%') != std::string::npos) {
        return media::open_image_sequence(media::expand_frame_pattern(input));
    }
#ifdef DRAVIX_FLOW_FFMPEG
    // A FIFO or a device is read once, by the video reader (FFmpeg reads a picture too): looking at
    // its first bytes would take them from the stream.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(input, ignored) && media::looks_like_image_file(input)) {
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
