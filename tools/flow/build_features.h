// What this build of dravix-flow can read and write. has_ffmpeg is true when the tool stands on the
// whole media library (native builds), which brings two outside libraries at once: FFmpeg's for video
// in and out, and libspng for PNG in and out; so it switches PNG as well as video. Without them (the
// Windows builds, on dravix_media_files) image files but PNG, raw frames, BMP pictures, .flo files and
// the record files.
#pragma once

namespace dravix::flow {

#ifdef DRAVIX_FLOW_FFMPEG
inline constexpr bool has_ffmpeg = true;
#else
inline constexpr bool has_ffmpeg = false;
#endif

} // namespace dravix::flow
