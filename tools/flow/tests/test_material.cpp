#include "test_material.h"

#include "bitmap_builder.h"
#include "media_testing.h"

#include <dravix/media/png_writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace dravix::flow::testing {
namespace {

// The texture: a few sinusoids of wavelengths from 9 to 31 pixels in assorted directions, so that
// every gradient direction occurs and no aperture hides a component of the motion for long.
struct Wave {
    double kx, ky, phase, amplitude;
};

// Wave i pairs wavelengths[i] with angles[i], so both arrays must keep the same length. The
// shorter waves get smaller amplitudes, falling from 30 to 15 in steps of 3, and each wave starts
// at its own phase so that the peaks do not all meet at the origin.
std::vector<Wave> texture_waves() {
    std::vector<Wave> waves;
    const double wavelengths[] = {31, 23, 17, 13, 11, 9};
    const double angles[] = {0.3, 1.4, 2.2, 2.9, 0.9, 1.9};
    for (std::size_t i = 0; i < std::size(wavelengths); ++i) {
        // Radians per pixel along the wave's direction: a wavelength of 31 gives about 0.203. The
        // cosine and sine below split it into x and y parts.
        const double k = 2.0 * std::numbers::pi / wavelengths[i];
        waves.push_back({k * std::cos(angles[i]),
                         k * std::sin(angles[i]),
                         0.7 * static_cast<double>(i),
                         30.0 - 3.0 * static_cast<double>(i)});
    }
    return waves;
}

// Pads to four digits, so 7 becomes "0007" and sorting by name keeps frame order up to 9999. Tests
// open the files with the pattern frame-%04d, which has to agree with this.
std::string number4(std::size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "%04zu", i);
    return text;
}

} // namespace

// The waves are built on the first call and shared by all later ones, so equal arguments give
// equal pictures.
Picture moving_texture(std::int32_t width, std::int32_t height, int t, double dx, double dy) {
    static const std::vector<Wave> waves = texture_waves();
    Picture picture(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Subtracting the shift moves the texture towards positive x: with dx 0.5, pixel 10 of
            // frame 4 shows what pixel 8 showed in frame 0.
            const double px = x - t * dx;
            const double py = y - t * dy;
            double value = 128.0;
            for (const Wave& w : waves) {
                value += w.amplitude * std::sin(w.kx * px + w.ky * py + w.phase);
            }
            // The amplitudes add up to 135, so the sum could in principle run from -7 to 263;
            // without the clamp the cast to a byte would wrap such values round.
            picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return picture;
}

std::vector<Picture>
moving_sequence(std::int32_t width, std::int32_t height, int count, double dx, double dy) {
    std::vector<Picture> frames;
    for (int t = 0; t < count; ++t) {
        frames.push_back(moving_texture(width, height, t, dx, dy));
    }
    return frames;
}

void write_image(const std::filesystem::path& path,
                 ImageKind kind,
                 std::int32_t width,
                 std::int32_t height,
                 const Picture& frame) {
    switch (kind) {
    case ImageKind::pgm: {
        const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        std::vector<std::uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        media::testing::write_file(path, bytes);
        return;
    }
    case ImageKind::png:
        media::write_png(path, width, height, 1, frame.data(), width);
        return;
    case ImageKind::bmp:
    case ImageKind::bmp_rle8: {
        media::testing::BitmapSpec spec;
        spec.width = width;
        spec.height = height;
        spec.bit_count = 8;
        spec.compression = kind == ImageKind::bmp_rle8 ? 1 : 0;
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            spec.palette.push_back({v, v, v});
        }
        spec.pixels.assign(frame.begin(), frame.end());
        media::testing::write_file(path, media::testing::build_bitmap(spec));
        return;
    }
    }
}

std::vector<std::filesystem::path> write_images(const std::filesystem::path& folder,
                                                ImageKind kind,
                                                std::int32_t width,
                                                std::int32_t height,
                                                const std::vector<Picture>& frames) {
    // Both BMP kinds share one extension, so writing the two into the same folder replaces the
    // first set with the second.
    const char* extension = kind == ImageKind::pgm ? ".pgm" : kind == ImageKind::png ? ".png" : ".bmp";
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        paths.push_back(folder / ("frame-" + number4(i) + extension));
        write_image(paths.back(), kind, width, height, frames[i]);
    }
    return paths;
}

std::vector<std::uint8_t> raw_bytes(const std::vector<Picture>& frames) {
    std::vector<std::uint8_t> bytes;
    for (const Picture& frame : frames) {
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

bool write_ffv1_video(const std::filesystem::path& path,
                      std::int32_t width,
                      std::int32_t height,
                      const std::vector<Picture>& frames,
                      std::string& why) {
    // The raw file sits beside the target under a longer name, so the two cannot collide.
    const std::filesystem::path raw = path.string() + ".raw";
    media::testing::write_file(raw, raw_bytes(frames));
    // Raw video carries no description of itself, so the format, pixel layout, size and rate have
    // to come before -i, where ffmpeg applies them to the input. The options after it describe the
    // output.
    const auto made = media::testing::run_ffmpeg({"-f",
                                                  "rawvideo",
                                                  "-pix_fmt",
                                                  "gray",
                                                  "-s",
                                                  std::to_string(width) + "x" + std::to_string(height),
                                                  "-r",
                                                  "25",
                                                  "-i",
                                                  raw.string(),
                                                  "-c:v",
                                                  "ffv1",
                                                  "-pix_fmt",
                                                  "gray",
                                                  path.string()});
    std::filesystem::remove(raw);
    // The messages are handed over on success as well, so only the return value tells whether
    // encoding worked.
    why = made.output;
    return made.status == 0;
}

media::testing::CommandResult decode_rgb24(const std::filesystem::path& video,
                                           const std::filesystem::path& raw) {
    return media::testing::run_ffmpeg(
        {"-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
}

} // namespace dravix::flow::testing
