/*
 * Puts FFmpeg's error codes into words and sets how much FFmpeg logs.
 */
#include "ffmpeg_support.h"

#include "dravix/media/sources.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace dravix::media {

namespace detail {

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means FFmpeg has no description for the code, so the message carries the
    // number instead.
    if (av_strerror(code, text, sizeof text) < 0) {
        return "FFmpeg error " + std::to_string(code);
    }
    return text;
}

} // namespace detail

void show_ffmpeg_messages(bool shown) {
    av_log_set_level(shown ? AV_LOG_WARNING : AV_LOG_QUIET);
}

} // namespace dravix::media
