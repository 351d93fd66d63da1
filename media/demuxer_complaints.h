// What a demuxer says of damage it steps over. FFmpeg's demuxers report a file that ends before its
// own elements do ("File ended prematurely") or an element that overruns its parent only in a log
// line, then carry on as if the stream had ended or resynchronised: a source registers its format
// context here, and the first error logged for it is kept, so that the damage becomes an error
// naming the frame instead of a quietly shortened video.
#pragma once

#include <string>

namespace dravix::media::detail {

// Keeps the first error-level message FFmpeg logs for `context` (an AVFormatContext or its I/O
// context) while the watch lives. Messages still reach FFmpeg's own log (show_ffmpeg_messages).
class DemuxerComplaints {
  public:
    explicit DemuxerComplaints(const void* context);
    ~DemuxerComplaints();
    DemuxerComplaints(const DemuxerComplaints&) = delete;
    DemuxerComplaints& operator=(const DemuxerComplaints&) = delete;

    // Watches `io` (the format context's I/O context, known once the file is open) as well.
    void also(const void* io);
    // The first complaint, without its line break; "" while there is none.
    std::string first() const;

  private:
    const void* context_;
};

} // namespace dravix::media::detail
