// Run-length decoding of the pixel data of 4- and 8-bit bitmaps (compressions RLE4 and RLE8), for the
// bitmap reader. The stream is read as pairs of bytes:
//   count > 0, value   an encoded run: `count` pixels of `value` (RLE8), or of its high and low nibble
//                      in turn (RLE4)
//   0, 0               end of line: the next row, first column
//   0, 1               end of bitmap
//   0, 2, dx, dy       delta: the position moves dx columns right and dy rows up
//   0, n >= 3          an absolute run: n indices follow, one a byte (RLE8) or a nibble, high first
//                      (RLE4), padded to a whole 16-bit word
// Rows run bottom-up: the first row of the stream is the last row of the picture.
//
// Conventions where the format leaves a choice, as ordinary readers make it:
// - Pixels that a delta or an early end of line or end of bitmap skips take palette index 0.
// - A row extends to its padded size, a whole number of 32-bit words as stored uncompressed rows are:
//   some writers encode the padding as pixels (ImageMagick does for every width not a multiple of 4).
//   Those pixels are dropped unread; runs and deltas past the padded row are refused.
// - The stream must end with an end of bitmap. One that runs out first is refused, never accepted half
//   decoded: `stream_end` is the reason then given.
#pragma once

#include "dravix/media/bitmap_reader.h"
#include "dravix/media/gray_image.h"

#include <cstddef>
#include <cstdint>

namespace dravix::media::detail {

struct RleStream {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    unsigned bit_count = 8;                            // 4 or 8
    BitmapStatus stream_end = BitmapStatus::truncated; // the reason when no end of bitmap comes
};

// Decodes `stream` into `image`, already allocated with the picture's size, through the palette's
// `colours` gray values. Every pixel is written, skipped ones with gray[0]; `colours` must be at least 1.
// On failure the image holds part of the picture and must be discarded.
BitmapStatus
decode_rle(const RleStream& stream, const std::uint8_t* gray, std::uint32_t colours, GrayImage& image);

} // namespace dravix::media::detail
