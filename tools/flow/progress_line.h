// The progress line on standard error: frames done (of how many, when the input says), frames per
// second and the time left, redrawn in place a few times a second, as ffmpeg and tqdm draw theirs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace dravix::flow {

// Whether standard error is a terminal: where a progress line is shown unless asked otherwise.
bool standard_error_is_terminal();

class ProgressLine {
  public:
    // Shows nothing at all unless `shown`.
    ProgressLine(bool shown, std::optional<std::int64_t> total);

    // `done` frames are done: redraws the line when it was last drawn more than 0.1 s ago.
    void update(std::int64_t done);
    // Draws the final state and ends the line.
    void finish(std::int64_t done);
    // Ends a drawn line, so that a message starts on a line of its own.
    void break_line();

  private:
    void draw(std::int64_t done);

    bool shown_;
    std::optional<std::int64_t> total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
    bool any_drawn_ = false;
    bool open_ = false; // a line is drawn and not ended
    std::size_t width_ = 0;
};

// The text of the line, for its tests: "frame 120 of 300 (40%), 48.2 frames/s, 0:03 left".
std::string progress_text(std::int64_t done, std::optional<std::int64_t> total, double seconds);

} // namespace dravix::flow
