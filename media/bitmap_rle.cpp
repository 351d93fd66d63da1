// Run-length decoding. The position is kept in 64 bits and checked before every write. Each step of the
// loop consumes at least two bytes of the stream and writes at most 255 pixels, so a hostile stream costs
// no more than a bounded multiple of its own length, besides the one fill of the picture.
#include "bitmap_rle.h"

#include <cstring>

namespace dravix::media::detail {

namespace {

// The escapes that follow a zero count.
constexpr unsigned end_of_line = 0;
constexpr unsigned end_of_bitmap = 1;
constexpr unsigned delta = 2;

class Decoder {
  public:
    Decoder(const RleStream& stream, const std::uint8_t* gray, std::uint32_t colours, GrayImage& image)
        : stream_(stream), gray_(gray), colours_(colours), image_(image),
          width_(static_cast<std::uint32_t>(image.width())),
          height_(static_cast<std::uint32_t>(image.height())),
          // Pixels in a row padded to whole 32-bit words. Width is capped, so this cannot wrap.
          padded_width_((std::uint64_t{width_} * stream.bit_count + 31) / 32 * 32 / stream.bit_count) {}

    BitmapStatus run() {
        for (std::uint32_t y = 0; y < height_; ++y) {
            std::memset(image_.row(static_cast<std::int32_t>(y)), gray_[0], width_);
        }
        for (;;) {
            if (!has(2)) {
                return stream_.stream_end;
            }
            const unsigned count = byte(0);
            const unsigned second = byte(1);
            at_ += 2;
            BitmapStatus status = BitmapStatus::ok;
            if (count > 0) {
                // RLE4 alternates the two nibbles; RLE8 repeats the byte.
                const unsigned first = stream_.bit_count == 8 ? second : second >> 4;
                const unsigned other = stream_.bit_count == 8 ? second : second & 0x0F;
                status = check_place(count);
                if (status == BitmapStatus::ok) {
                    status = put_pixels(count, [&](std::uint64_t i) { return i % 2 == 0 ? first : other; });
                }
            } else if (second == end_of_line) {
                if (y_ >= height_) {
                    return BitmapStatus::rle_picture_overrun;
                }
                ++y_;
                x_ = 0;
            } else if (second == end_of_bitmap) {
                return BitmapStatus::ok;
            } else if (second == delta) {
                if (!has(2)) {
                    return stream_.stream_end;
                }
                const unsigned dx = byte(0);
                const unsigned dy = byte(1);
                at_ += 2;
                // The new position must lie inside the picture, at most at the end of its padded row.
                if (y_ + dy >= height_ || x_ + dx > padded_width_) {
                    return BitmapStatus::rle_picture_overrun;
                }
                x_ += dx;
                y_ += dy;
            } else {
                status = put_absolute(second);
            }
            if (status != BitmapStatus::ok) {
                return status;
            }
        }
    }

  private:
    bool has(std::size_t count) const { return count <= stream_.size - at_; }
    unsigned byte(std::size_t offset) const { return stream_.data[at_ + offset]; }

    BitmapStatus put_absolute(unsigned count) {
        const BitmapStatus placed = check_place(count);
        if (placed != BitmapStatus::ok) {
            return placed;
        }
        const std::size_t bytes = stream_.bit_count == 8 ? count : (count + 1) / 2;
        const std::size_t padded = (bytes + 1) / 2 * 2;
        if (!has(padded)) {
            return stream_.stream_end;
        }
        const std::uint8_t* indices = stream_.data + at_;
        at_ += padded;
        if (stream_.bit_count == 8) {
            return put_pixels(count, [&](std::uint64_t i) -> unsigned { return indices[i]; });
        }
        return put_pixels(count, [&](std::uint64_t i) -> unsigned {
            const unsigned byte = indices[i / 2];
            return i % 2 == 0 ? byte >> 4 : byte & 0x0F; // high nibble first
        });
    }

    // A run of `count` pixels may start here: inside the picture, and ending within the padded row.
    BitmapStatus check_place(unsigned count) const {
        if (y_ >= height_) {
            return BitmapStatus::rle_picture_overrun;
        }
        if (x_ + count > padded_width_) {
            return BitmapStatus::rle_row_overrun;
        }
        return BitmapStatus::ok;
    }

    // Writes a run that check_place allowed; pixel i of the run has palette index index_of(i).
    template <typename IndexOf>
    BitmapStatus put_pixels(unsigned count, IndexOf index_of) {
        std::uint8_t* row = image_.row(static_cast<std::int32_t>(height_ - 1 - y_));
        // Pixels in the row's padding are dropped unread.
        const std::uint64_t shown = x_ >= width_ ? 0 : (width_ - x_ < count ? width_ - x_ : count);
        for (std::uint64_t i = 0; i < shown; ++i) {
            const unsigned index = index_of(i);
            if (index >= colours_) {
                return BitmapStatus::bad_palette_index;
            }
            row[x_ + i] = gray_[index];
        }
        x_ += count;
        return BitmapStatus::ok;
    }

    const RleStream& stream_;
    const std::uint8_t* gray_;
    std::uint32_t colours_;
    GrayImage& image_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint64_t padded_width_;
    std::size_t at_ = 0;
    std::uint64_t x_ = 0; // column, 0 .. padded_width_
    std::uint64_t y_ = 0; // row from the bottom, 0 .. height_
};

} // namespace

BitmapStatus
decode_rle(const RleStream& stream, const std::uint8_t* gray, std::uint32_t colours, GrayImage& image) {
    return Decoder(stream, gray, colours, image).run();
}

} // namespace dravix::media::detail
