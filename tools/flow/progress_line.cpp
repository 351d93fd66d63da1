/*
 * Builds the text of the progress line and redraws it in place on standard error. update() draws
 * at most every 100 ms, finish() draws regardless of that and ends the line, and both go through
 * draw(), which remembers the width and the time of the last drawing. break_line() has to come
 * before other text on standard error, or that text lands behind the drawn line.
 */
#include "progress_line.h"

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>

namespace dravix::flow {
namespace {

std::string clock_text(double seconds) {
    // 3725 seconds give 1:02:05 and 65 give 1:05; a negative time counts as 0.
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

} // namespace

bool standard_error_is_terminal() {
#ifdef _WIN32
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

// 120 of 300 frames in 2.4 s are 50 per second, and the 180 left take 3.6 s: "frame 120 of 300
// (40%), 50.0 frames/s, 0:04 left".
std::string progress_text(std::int64_t done, std::optional<std::int64_t> total, double seconds) {
    std::string text = "frame " + std::to_string(done);
    // A total of 0 would divide by zero. The cap of 100 covers a total that turns out lower than
    // the frames done.
    if (total && *total > 0) {
        text += " of " + std::to_string(*total) + " (" +
                std::to_string(std::min<std::int64_t>(100, done * 100 / *total)) + "%)";
    }
    if (seconds > 0.0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        char fps[32];
        std::snprintf(fps, sizeof fps, ", %.1f frames/s", rate);
        text += fps;
        if (total && *total >= done) {
            text += ", " + clock_text(static_cast<double>(*total - done) / rate) + " left";
        }
    }
    return text;
}

ProgressLine::ProgressLine(bool shown, std::optional<std::int64_t> total)
    : shown_(shown), total_(total), start_(std::chrono::steady_clock::now()), drawn_(start_) {}

void ProgressLine::draw(std::int64_t done) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string text = "dravix-flow: " + progress_text(done, total_, seconds);
    // Spaces over what a longer line before left, then back to the line's start for the next one.
    const std::size_t length = text.size();
    if (length < width_) {
        text.append(width_ - length, ' ');
    }
    // The width without the padding: after 60 characters a text of 55 gets 5 spaces, and the next
    // one has to cover only 55.
    width_ = length;
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    drawn_ = now;
    any_drawn_ = true;
    open_ = true;
}

void ProgressLine::update(std::int64_t done) {
    if (!shown_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // drawn_ starts out equal to start_, so any_drawn_ is what lets the first update draw at once.
    if (!any_drawn_ || now - drawn_ >= std::chrono::milliseconds(100)) {
        draw(done);
    }
}

void ProgressLine::finish(std::int64_t done) {
    if (!shown_) {
        return;
    }
    draw(done);
    break_line();
}

void ProgressLine::break_line() {
    if (open_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        open_ = false;
        width_ = 0;
    }
}

} // namespace dravix::flow
