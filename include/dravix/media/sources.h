// The sources of frames: video files, image files one by one or as a numbered sequence, and raw gray
// frames on a stream. Each opener throws dravix::media::Error when the source cannot be used; a source
// that opens knows its frame size (the first frame has been read).
//
// How pictures become gray, everywhere in this library:
// - colour samples (RGB, palettes): gray = (77 R + 150 G + 29 B + 128) >> 8, as the bitmap reader
//   (bitmap_reader.h) does; gray stays exact (the weights sum to 256) and white stays 255;
// - 16-bit samples, and PGM samples of any maxval, are first scaled to 8 bits rounded to nearest:
//   s8 = (s * 255 + maxval / 2) / maxval, with maxval = 65535 for 16-bit PNG;
// - alpha and transparency are ignored, and gamma or colour-profile information is not applied;
// - video in YUV gives its luma, expanded to full range when it is limited range (the usual case):
//   gray = round((Y - 16) * 255 / 219), clamped to 0..255, so that black 16 becomes 0 and white 235
//   becomes 255 (luma of more than 8 bits is expanded by FFmpeg's swscale); RGB video is converted
//   to 8-bit RGB by swscale and then weighted as above.
#pragma once

#include "frame_source.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dravix::media {

// Any video file FFmpeg's libraries can demultiplex and decode, read through the file protocol only
// (a name is never taken for a URL, and a playlist cannot reach the network). The first video stream
// is read; attached pictures (cover art) do not count. Timestamps are the stream's best-effort
// presentation times in seconds, not shifted to start at 0; frame_count() is known when the container
// states it. Decoding uses FFmpeg's own threads.
//
// A frame the decoder finds damaged is an error naming the frame, not a concealed picture: motion
// measured on concealed blocks would be wrong without anyone knowing. So is a change of frame size.
std::unique_ptr<FrameSource> open_video(const std::filesystem::path& path);

// Reads one image file: BMP (through bitmap_reader.h), PNG (any bit depth and colour
// type) or PGM (binary P5 with maxval 1..65535, or ASCII P2), told apart by their first bytes, not by
// the file's extension. The frame's name is the path; index 0; timestamp NaN.
GrayFrame read_gray_image(const std::filesystem::path& path);

// Whether the file begins as the BMP, PNG and PGM files that read_gray_image reads do (by its first
// bytes; the rest is not checked). False for any other file, and for a path that names no readable
// file: a program can ask this to tell an image from a video.
bool looks_like_image_file(const std::filesystem::path& path);

// The images at `paths`, in that order, as frames 0, 1, ... (see read_gray_image). Every image must
// have the size of the first one.
std::unique_ptr<FrameSource> open_image_sequence(std::vector<std::filesystem::path> paths);

// The files a printf-style pattern names, such as "frames/%04d.png": numbers from the first one
// that exists (0 or else 1) up to the first number whose file is missing. The pattern holds exactly
// one integer conversion, %d or %0Nd (N from 1 to 18), and %% for a percent sign; every other
// character is taken literally. Throws Error for any other conversion, and when no file matches.
std::vector<std::filesystem::path> expand_frame_pattern(const std::string& pattern);

// Raw gray frames of width x height bytes, back to back, read from the open file descriptor `fd`
// (0 for standard input): what `ffmpeg -f rawvideo -pix_fmt gray -` writes. The descriptor stays the
// caller's and is not closed. A stream that ends inside a frame is an error naming the frame.
// `description` names the stream in messages.
std::unique_ptr<FrameSource>
open_raw(int fd, std::int32_t width, std::int32_t height, std::string description = "standard input");

// The same from the named file (or pipe), which the source opens, and closes when it is destroyed.
// Throws Error naming the file when it cannot be opened.
std::unique_ptr<FrameSource>
open_raw_file(const std::filesystem::path& path, std::int32_t width, std::int32_t height);

// FFmpeg prints its own warnings (a damaged slice, an encoder's statistics) on standard error. This
// sets FFmpeg's process-wide log level: errors and warnings when `shown`, nothing otherwise. The
// library leaves the level alone unless this is called.
void show_ffmpeg_messages(bool shown);

} // namespace dravix::media
