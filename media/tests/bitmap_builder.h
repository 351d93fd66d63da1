// Test fixture: writes bitmap files from a small description, so every case is built by the test itself.
// The description is close to the file format on purpose: raw pixel values and header fields, not colours,
// so that malformed files are as easy to write as good ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dravix::media::testing {

enum class Header { core, info, v4, v5 };

struct Rgb {
    std::uint8_t r, g, b;
};

struct BitmapSpec {
    Header header = Header::info;
    std::uint16_t bit_count = 8;
    std::uint32_t compression = 0;
    // Red, green, blue, alpha. Written after a 40-byte header when compression is 3 (three masks) or 6
    // (four); always written into a 108- or 124-byte header.
    std::array<std::uint32_t, 4> masks{};
    std::vector<Rgb> palette; // written after the headers; its size goes into the colours-used field
    std::int32_t width = 0;
    std::int32_t height = 0; // always positive here; see top_down
    bool top_down = false;
    // Top row first, `width` values per row: palette indices for 1, 4 and 8 bits, the packed little-endian
    // value for 16 and 32 bits, 0xRRGGBB for 24 bits.
    std::vector<std::uint32_t> pixels;
    std::uint32_t gap = 0; // bytes between the palette and the pixel data
    // Run-length data for compression 1 (RLE8) or 2 (RLE4), written in place of the pixel rows. When
    // empty, the builder encodes `pixels` itself with encode_run_lengths.
    std::vector<std::uint8_t> rle;

    // Overrides, for malformed files.
    std::optional<std::uint32_t> colours_used;
    std::optional<std::uint32_t> image_size; // otherwise the run-length data's length, or 0 for rows
};

// The run-length data of `pixels` at `spec.bit_count` (4: RLE4, else RLE8): a run of three or more
// pixels (RLE4: of two alternating values) as an encoded run, other stretches of three or more as
// absolute runs, shorter ones as encoded runs of one or two pixels; an end of line after every row but
// the last, then an end of bitmap. Spare nibbles and the padding of absolute runs are ones.
std::vector<std::uint8_t> encode_run_lengths(const BitmapSpec& spec);

// The finished file. Row padding and the spare bits after the last pixel of a row are filled with ones,
// which a reader must ignore.
std::vector<std::uint8_t> build_bitmap(const BitmapSpec& spec);

// Field offsets in the file, for patching a built file.
namespace field {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t pixel_offset = 10;
inline constexpr std::size_t header_size = 14;
inline constexpr std::size_t width = 18;       // 40, 108, 124: int32
inline constexpr std::size_t height = 22;      // 40, 108, 124: int32
inline constexpr std::size_t planes = 26;      // 40, 108, 124: uint16
inline constexpr std::size_t bit_count = 28;   // 40, 108, 124: uint16
inline constexpr std::size_t compression = 30; // 40, 108, 124: uint32
inline constexpr std::size_t image_size = 34;  // 40, 108, 124: uint32
inline constexpr std::size_t colours_used = 46;
inline constexpr std::size_t masks = 54; // red, green, blue, alpha: after or inside the information header
inline constexpr std::size_t core_width = 18;  // 12: uint16
inline constexpr std::size_t core_height = 20; // 12: uint16
inline constexpr std::size_t core_planes = 22;
inline constexpr std::size_t core_bit_count = 24;
} // namespace field

void put_u16(std::vector<std::uint8_t>& file, std::size_t offset, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value);
std::uint32_t get_u32(const std::vector<std::uint8_t>& file, std::size_t offset);

} // namespace dravix::media::testing
