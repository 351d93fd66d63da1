// Where the frames come from: the tool's INPUT arguments opened as a video, an image sequence (files
// or a numbered pattern) or raw frames, and the frames the options select from it.
#pragma once

#include "options.h"

#include <dravix/media/frame_source.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace dravix::flow {

// Opens the input the options name. One argument is a video unless its first bytes are an image's;
// one argument that names no file but holds a % is a pattern; several are image files in order;
// with --size the one argument is - (standard input) or a file of raw frames. Throws media::Error.
std::unique_ptr<media::FrameSource> open_input(const Options& options);

// The frames of a source that --start, --step and --frames select, in order.
class FrameSelection {
  public:
    FrameSelection(media::FrameSource& source,
                   std::int64_t start,
                   std::int64_t step,
                   std::optional<std::int64_t> frames);

    // The next selected frame: true, or false once the selection or the source is exhausted. Throws
    // the source's media::Error.
    bool next(media::GrayFrame& frame);

    // How many frames the selection holds, when the source knows its length.
    std::optional<std::int64_t> count() const { return count_; }

  private:
    media::FrameSource& source_;
    std::int64_t start_;
    std::int64_t step_;
    std::optional<std::int64_t> limit_;
    std::optional<std::int64_t> count_;
    std::int64_t taken_ = 0;
};

} // namespace dravix::flow
