/*
 * Collects the first error FFmpeg logs against a registered context. Constructing a watch adds a
 * list entry; the process-wide log callback matches each message's context pointer against the
 * entries and fills in the text, which first() copies out. One mutex guards the list, since
 * messages may come from any thread.
 */
#include "demuxer_complaints.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace dravix::media::detail {
namespace {

struct Watched {
    const void* context;
    const void* io;
    std::string complaint;
};

// FFmpeg's log callback is the process's: one list for every source, on every thread.
std::mutex watch_lock;
// Callers hold watch_lock while they use the returned reference.
std::vector<Watched>& watched() {
    static std::vector<Watched> list;
    return list;
}

extern "C" void log_and_watch(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg's levels fall as severity rises, so this takes in fatal and panic messages too.
    if (level <= AV_LOG_ERROR && context != nullptr) {
        va_list copy;
        // Formatting uses up a va_list, and the default callback below still needs the original.
        va_copy(copy, arguments);
        char text[512];
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        const std::lock_guard<std::mutex> hold(watch_lock);
        for (Watched& w : watched()) {
            if ((w.context == context || (w.io != nullptr && w.io == context)) && w.complaint.empty()) {
                w.complaint = text;
                // "Truncated packet.\n" is kept as "Truncated packet". A message of nothing but
                // these characters trims to "", so the entry stays open for the next one.
                while (!w.complaint.empty() && (w.complaint.back() == '\n' || w.complaint.back() == ' ' ||
                                                w.complaint.back() == '.')) {
                    w.complaint.pop_back();
                }
            }
        }
    }
    // Runs after the lock's scope has ended, so printing doesn't hold up other threads.
    av_log_default_callback(context, level, format, arguments);
}

} // namespace

DemuxerComplaints::DemuxerComplaints(const void* context) : context_(context) {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(log_and_watch); });
    const std::lock_guard<std::mutex> hold(watch_lock);
    watched().push_back({context, nullptr, {}});
}

DemuxerComplaints::~DemuxerComplaints() {
    const std::lock_guard<std::mutex> hold(watch_lock);
    auto& list = watched();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->context == context_) {
            list.erase(it);
            return;
        }
    }
}

void DemuxerComplaints::also(const void* io) {
    const std::lock_guard<std::mutex> hold(watch_lock);
    for (Watched& w : watched()) {
        if (w.context == context_) {
            w.io = io;
        }
    }
}

std::string DemuxerComplaints::first() const {
    const std::lock_guard<std::mutex> hold(watch_lock);
    for (const Watched& w : watched()) {
        if (w.context == context_) {
            return w.complaint;
        }
    }
    return {};
}

} // namespace dravix::media::detail
