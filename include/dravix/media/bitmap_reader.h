// The bitmap reader: turns a Windows or OS/2 bitmap file into an 8-bit gray image. read_gray_image
// (sources.h) reads BMP files through it; this is the reader itself, with its reasons as codes, for a
// program that owns its images and takes no exceptions (seqrun).
//
// Accepted: the 12-byte OS/2 core header and the 40-, 108- and 124-byte Windows headers; 1, 4 and 8 bits
// per pixel through a palette, 16 and 32 bits as 5-5-5 / 8-8-8 or through bit-field masks (an alpha
// mask is checked and then ignored), 24 bits as blue-green-red; rows bottom-up or (negative height)
// top-down, each padded to a multiple of 4 bytes. 8- and 4-bit pictures may instead be run-length
// encoded (RLE8, RLE4) with a 40-, 108- or 124-byte header, rows bottom-up as the format requires; the
// stream is decoded as bitmap_rle.h describes: skipped pixels take palette index 0, and the stream must
// end with an end of bitmap. Its length is the header's image size, or when that is 0 the rest of the
// file; data after the end of bitmap is ignored.
//
// Colour becomes gray with integer luma weights, gray = (77 R + 150 G + 29 B + 128) >> 8, which keeps
// gray palettes exact and maps white to 255. Mask channels narrower or wider than 8 bits are first
// rescaled to 0..255, rounded to nearest.
//
// Everything else is refused with a reason and no crash: see BitmapStatus.
#pragma once

#include "gray_image.h"

#include <cstddef>
#include <cstdint>

namespace dravix::media {

// Largest picture accepted, in pixels (8192 x 8192). It keeps every size product of the reader far
// inside 64 bits and a decoded picture within what a 32-bit process can hold.
inline constexpr std::uint64_t max_bitmap_pixels = std::uint64_t{1} << 26;
// Largest file read into memory: every accepted picture fits with room for headers and palette.
inline constexpr std::uint64_t max_bitmap_file_bytes = std::uint64_t{512} << 20;

enum class BitmapStatus {
    ok,
    cannot_read_file,  // missing, unreadable, or longer than max_bitmap_file_bytes
    not_a_bitmap,      // no "BM" signature
    truncated,         // the data ends inside a header, the masks, the palette or the pixel rows, or
                       // (run-length data) before an end of bitmap, or before the image size it states
    bad_header_size,   // an information header of a size not listed above
    bad_planes,        // a plane count other than 1
    bad_bit_count,     // a bit count the header kind does not allow
    bad_compression,   // JPEG, PNG or an unknown code; bit fields, RLE8 or RLE4 on another bit count
    bad_bitfields,     // a colour mask that is empty, not one run of ones, overlapping or too wide
    bad_dimensions,    // width not positive, height zero (or the most negative value)
    too_large,         // more than max_bitmap_pixels
    bad_palette,       // more colours than the bit count allows, or a palette that runs into the pixels
    bad_palette_index, // a pixel names a colour beyond the palette
    bad_pixel_offset,  // the pixel data would start inside the headers
    out_of_memory,
    // Run-length encoded bitmaps only (added after the others, so that those keep their values):
    rle_top_down,        // a negative height, which the run-length encodings do not allow
    rle_row_overrun,     // a run past the end of its row, padding included
    rle_picture_overrun, // a delta past the picture, or pixels or an end of line after its last row
    rle_size_mismatch,   // the data runs on past the image size the header states, without an end
};

// A short English reason, for diagnostics and test messages.
const char* describe(BitmapStatus status);

// Decodes `size` bytes at `bytes`. On success `image` holds the picture, top row first; on failure it
// is left as it was. `status`, when given, receives the reason.
bool read_bitmap(const std::uint8_t* bytes,
                 std::size_t size,
                 GrayImage& image,
                 BitmapStatus* status = nullptr);

// Reads and decodes the named file, as read_bitmap.
bool read_bitmap_file(const char* path, GrayImage& image, BitmapStatus* status = nullptr);

} // namespace dravix::media
