// What this build of dravix-flow can read and write: with FFmpeg's libraries and libspng (native
// builds) video in and out and PNG pictures; without them (the Windows builds) image files but PNG,
// raw frames, BMP pictures, .flo files and the record files.
#pragma once

namespace dravix::flow {

#ifdef DRAVIX_FLOW_FFMPEG
inline constexpr bool has_ffmpeg = true;
#else
inline constexpr bool has_ffmpeg = false;
#endif

} // namespace dravix::flow
