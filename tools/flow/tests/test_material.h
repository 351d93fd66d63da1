// Test input made by the tests: a smooth texture that moves by a known amount every frame, written
// as the formats the tool reads (PGM, PNG, BMP plain and run-length encoded, raw bytes, lossless
// FFV1 video through Debian's ffmpeg).
#pragma once

#include "media_testing.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dravix::flow::testing {

using Picture = std::vector<std::uint8_t>;

// Frame t of a texture of summed sinusoids moving (dx, dy) pixels per frame (x right, y down):
// frame t at (x, y) is the texture at (x - t dx, y - t dy), rounded to 0..255.
Picture moving_texture(std::int32_t width, std::int32_t height, int t, double dx, double dy);

// `count` frames of it.
std::vector<Picture>
moving_sequence(std::int32_t width, std::int32_t height, int count, double dx, double dy);

enum class ImageKind { pgm, png, bmp, bmp_rle8 };

// Writes the frames as folder/frame-0000.ext, ...; returns the paths in order.
std::vector<std::filesystem::path> write_images(const std::filesystem::path& folder,
                                                ImageKind kind,
                                                std::int32_t width,
                                                std::int32_t height,
                                                const std::vector<Picture>& frames);
void write_image(const std::filesystem::path& path,
                 ImageKind kind,
                 std::int32_t width,
                 std::int32_t height,
                 const Picture& frame);

// The frames back to back, as raw gray bytes.
std::vector<std::uint8_t> raw_bytes(const std::vector<Picture>& frames);

// Encodes the frames losslessly (FFV1, gray) at 25 frames per second into `path` with the ffmpeg
// program; false (with ffmpeg's messages in `why`) when it fails.
bool write_ffv1_video(const std::filesystem::path& path,
                      std::int32_t width,
                      std::int32_t height,
                      const std::vector<Picture>& frames,
                      std::string& why);

// Decodes `video` with the ffmpeg program into `raw` as rgb24 bytes, frame after frame.
media::testing::CommandResult decode_rgb24(const std::filesystem::path& video,
                                           const std::filesystem::path& raw);

} // namespace dravix::flow::testing
