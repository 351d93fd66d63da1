// Bitmap decoding. Every offset and size is checked against the data before it is used; every size
// product is formed in 64 bits from values already capped, so none can wrap.
#include "dravix/media/bitmap_reader.h"

#include "bitmap_rle.h"
#include "gray_from_rgb.h"

#include <bit>
#include <utility>

namespace dravix::media {

namespace {

// Header sizes, in bytes, of the information headers the reader knows.
constexpr std::uint32_t core_header_size = 12; // OS/2 1.x BITMAPCOREHEADER
constexpr std::uint32_t info_header_size = 40; // BITMAPINFOHEADER
constexpr std::uint32_t v4_header_size = 108;  // BITMAPV4HEADER
constexpr std::uint32_t v5_header_size = 124;  // BITMAPV5HEADER

// The information header starts here, and its first four bytes give its own size. So parse_header
// needs 14 + 4 = 18 bytes before it can tell which header follows.
constexpr std::uint32_t file_header_size = 14;

// Compression codes of the Windows headers. Keep in step with the switch in parse_header.
constexpr std::uint32_t compression_rgb = 0;
constexpr std::uint32_t compression_rle8 = 1;
constexpr std::uint32_t compression_rle4 = 2;
constexpr std::uint32_t compression_bitfields = 3;
constexpr std::uint32_t compression_alphabitfields = 6;

// Bounds-checked little-endian reads from the whole file.
class Bytes {
  public:
    // Keeps the pointer without copying, so the caller's buffer must outlive this object.
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t size() const { return size_; }
    // The offset is tested first so that the subtraction cannot wrap, and offset + count is never
    // formed, since that sum could. With 100 bytes, offset 90 and count 20 fail because 20 > 10;
    // offset 100 with count 0 passes.
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // Like u32, i32 and at, this makes no test of its own: has() must already have accepted the
    // bytes about to be read.
    std::uint16_t u16(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset);
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t u32(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset);
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }
    std::int32_t i32(std::uint64_t offset) const { return std::bit_cast<std::int32_t>(u32(offset)); }
    const std::uint8_t* at(std::uint64_t offset) const { return data_ + static_cast<std::size_t>(offset); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// One colour channel of a bit-field pixel: its mask, where it starts and how wide it is.
struct Channel {
    std::uint32_t mask = 0;
    // countr_zero gives 32 for an empty mask; the & 31 in the constructor turns that into 0, a
    // valid shift for 32 bits.
    int shift = 0;
    // A count of set bits, which equals the channel's width only when the mask is one unbroken
    // run. parse_header refuses other masks before it builds a Channel.
    int bits = 0;

    explicit Channel(std::uint32_t m = 0)
        : mask(m), shift(std::countr_zero(m) & 31), bits(std::popcount(m)) {}

    // The channel's value rescaled to 0..255, rounded to nearest; an empty channel reads 0.
    std::uint32_t value(std::uint32_t pixel) const {
        if (bits == 0) {
            return 0;
        }
        const std::uint64_t v = (pixel & mask) >> shift;
        if (bits == 8) {
            return static_cast<std::uint32_t>(v);
        }
        const std::uint64_t top = (std::uint64_t{1} << bits) - 1; // up to 2^32 - 1: hence 64 bits
        // Adding top / 2 before the division rounds to nearest. With mask 0x7C00, pixel 0x4000
        // gives v = 16 and top = 31: (4080 + 15) / 31 = 132. The full value 31 gives 7920 / 31 =
        // 255.
        return static_cast<std::uint32_t>((v * 255 + top / 2) / top);
    }
};

// True when the set bits form one run. Once the trailing zeros are gone, adding 1 to such a run
// carries past it and leaves no common bit: 0x7C00 becomes 0x1F, and 0x1F & 0x20 is 0. 0x0500
// becomes 5, and 5 & 6 is 4, so it fails. 64 bits keep the shift by 32 for an empty mask defined,
// and the carry out of a full one.
bool contiguous(std::uint32_t mask) {
    const std::uint64_t run = std::uint64_t{mask} >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

// What parse_header learns and the later steps work from. The fields are filled as the checks
// proceed, so they are meaningful as a whole only after it returns ok.
struct Layout {
    std::uint32_t header_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // rows, always positive once parsed
    bool top_down = false;
    std::uint32_t bit_count = 0;
    std::uint32_t compression = compression_rgb;
    std::uint32_t image_size = 0; // bytes of run-length data; 0 when not given
    // 0 stands for a full palette, 2^bit_count entries; read_palette resolves it.
    std::uint32_t colours_used = 0;
    std::uint32_t palette_entry_size = 4;
    std::uint64_t headers_end = 0; // first byte after the headers and any separate masks
    std::uint64_t pixel_offset = 0;
    Channel red, green, blue;
    std::uint32_t alpha_mask = 0;
};

bool run_length_encoded(const Layout& layout) {
    return layout.compression == compression_rle8 || layout.compression == compression_rle4;
}

// Checks run from the signature outwards, and the first that fails gives the status. The pixel
// offset is only stored here: whether it is acceptable depends on where the palette ends, which
// read_palette and decode settle.
BitmapStatus parse_header(const Bytes& file, Layout& layout) {
    // The signature is tested on two bytes alone, so a very short file of another kind is reported
    // as not a bitmap and not as truncated.
    if (!file.has(0, 2)) {
        return BitmapStatus::truncated;
    }
    if (file.at(0)[0] != 'B' || file.at(0)[1] != 'M') {
        return BitmapStatus::not_a_bitmap;
    }
    if (!file.has(0, file_header_size + 4)) {
        return BitmapStatus::truncated;
    }
    layout.pixel_offset = file.u32(10);
    layout.header_size = file.u32(14);
    const std::uint32_t h = layout.header_size;
    if (h != core_header_size && h != info_header_size && h != v4_header_size && h != v5_header_size) {
        return BitmapStatus::bad_header_size;
    }
    // Covers the fixed fields read below: the furthest, at base + 32, ends 36 bytes into a header
    // of at least 40, and the core fields end at byte 12 of 12.
    if (!file.has(file_header_size, h)) {
        return BitmapStatus::truncated;
    }
    const std::uint64_t base = file_header_size;
    std::uint32_t planes = 0;
    // 64 bits hold both the unsigned core height and the signed one, and allow the negation below.
    std::int64_t signed_height = 0;
    if (h == core_header_size) {
        // Unsigned 16-bit sides; core bitmaps are always bottom-up and use 3-byte palette entries.
        layout.width = file.u16(base + 4);
        signed_height = file.u16(base + 6);
        planes = file.u16(base + 8);
        layout.bit_count = file.u16(base + 10);
        // Compression and colours_used keep their defaults, so a core bitmap is uncompressed with
        // a full palette: at 8 bits, 256 entries of 3 bytes, 768 in all.
        layout.palette_entry_size = 3;
    } else {
        layout.width = file.i32(base + 4);
        signed_height = file.i32(base + 8);
        planes = file.u16(base + 12);
        layout.bit_count = file.u16(base + 14);
        layout.compression = file.u32(base + 16);
        layout.image_size = file.u32(base + 20);
        layout.colours_used = file.u32(base + 32);
    }
    layout.headers_end = base + h;

    if (planes != 1) {
        return BitmapStatus::bad_planes;
    }
    const std::uint32_t bpp = layout.bit_count;
    const bool palette_kind = bpp == 1 || bpp == 4 || bpp == 8;
    const bool mask_kind = bpp == 16 || bpp == 32;
    if (!(palette_kind || bpp == 24 || (mask_kind && h != core_header_size))) {
        return BitmapStatus::bad_bit_count;
    }
    // The compression must suit the bit count, since the decoders later choose their path from
    // these two fields without comparing them again.
    switch (layout.compression) {
    case compression_rgb:
        break;
    case compression_bitfields:
    case compression_alphabitfields:
        if (!mask_kind) {
            return BitmapStatus::bad_compression;
        }
        break;
    case compression_rle8:
        if (bpp != 8) {
            return BitmapStatus::bad_compression;
        }
        break;
    case compression_rle4:
        if (bpp != 4) {
            return BitmapStatus::bad_compression;
        }
        break;
    default: // JPEG, PNG, CMYK variants and anything unknown
        return BitmapStatus::bad_compression;
    }

    // INT32_MIN is refused because its magnitude, 2^31, does not fit the signed 32-bit height.
    if (layout.width <= 0 || signed_height == 0 || signed_height == INT32_MIN) {
        return BitmapStatus::bad_dimensions;
    }
    layout.top_down = signed_height < 0;
    // The run-length path does not look at top_down and fills rows from the bottom, so such a file
    // has to be stopped here.
    if (layout.top_down && run_length_encoded(layout)) {
        return BitmapStatus::rle_top_down;
    }
    layout.height = static_cast<std::int32_t>(signed_height < 0 ? -signed_height : signed_height);
    // The product needs 64 bits: 65536 x 65536 would be 0 in 32 bits and pass the cap.
    if (std::uint64_t{static_cast<std::uint32_t>(layout.width)} * static_cast<std::uint32_t>(layout.height) >
        max_bitmap_pixels) {
        return BitmapStatus::too_large;
    }

    // Colour masks: fixed for plain 16 and 32 bits; with bit fields after a 40-byte header or inside a
    // larger one; none for palettes, run-length encoded or not.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    const bool bit_fields =
        layout.compression == compression_bitfields || layout.compression == compression_alphabitfields;
    if (!bit_fields) {
        if (bpp == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else if (bpp == 32) {
            masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
        }
    } else {
        // One offset serves both cases: separate masks directly follow a 40-byte header, and the
        // larger headers hold theirs at the same place, inside the bytes already checked.
        std::uint64_t at = base + 40;
        const int count = (h > info_header_size || layout.compression == compression_alphabitfields) ? 4 : 3;
        if (h == info_header_size) {
            if (!file.has(layout.headers_end, 4u * static_cast<std::uint32_t>(count))) {
                return BitmapStatus::truncated;
            }
            // Separate masks push back the start of whatever follows: three of them move
            // headers_end from 54 to 66, four to 70. Without this, a pixel offset pointing into
            // the masks would be accepted.
            layout.headers_end += 4u * static_cast<std::uint32_t>(count);
        }
        for (int i = 0; i < count; ++i) {
            masks[i] = file.u32(at + 4u * static_cast<std::uint32_t>(i));
        }
        // A 16-bit pixel has no bits above 0xFFFF, so a mask reaching there could not be filled.
        const std::uint32_t limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) {
            // The three colours must be present; the fourth mask may be zero.
            const bool colour = i < 3;
            if ((colour && masks[i] == 0) || (masks[i] != 0 && !contiguous(masks[i])) ||
                (masks[i] & ~limit) != 0) {
                return BitmapStatus::bad_bitfields;
            }
            // Masks may not share bits: red 0xF800 and green 0x0FE0 both claim 0x0800 and are
            // refused.
            for (int j = 0; j < i; ++j) {
                if ((masks[i] & masks[j]) != 0) {
                    return BitmapStatus::bad_bitfields;
                }
            }
        }
    }
    layout.red = Channel(masks[0]);
    layout.green = Channel(masks[1]);
    layout.blue = Channel(masks[2]);
    layout.alpha_mask = masks[3];
    return BitmapStatus::ok;
}

// The palette as gray values; `count` entries are valid.
struct GrayPalette {
    std::uint8_t gray[256] = {};
    std::uint32_t count = 0;
};

// Needs a bit count of at most 8, so that capacity stays within the 256 gray entries. On success
// count is at least 1, which decode_rle requires of its colours.
BitmapStatus read_palette(const Bytes& file, const Layout& layout, GrayPalette& palette) {
    const std::uint32_t capacity = std::uint32_t{1} << layout.bit_count;
    const std::uint32_t count = layout.colours_used == 0 ? capacity : layout.colours_used;
    if (count > capacity) {
        return BitmapStatus::bad_palette;
    }
    const std::uint64_t bytes = std::uint64_t{count} * layout.palette_entry_size;
    if (!file.has(layout.headers_end, bytes)) {
        return BitmapStatus::truncated;
    }
    // Tested apart from the next check to give its own reason. With headers ending at 54 and 256
    // entries of 4 bytes, the palette ends at 1078: an offset of 53 is a bad pixel offset, 1077 a
    // bad palette, and 1078 or more is accepted, gaps included.
    if (layout.pixel_offset < layout.headers_end) {
        return BitmapStatus::bad_pixel_offset;
    }
    if (layout.headers_end + bytes > layout.pixel_offset) {
        return BitmapStatus::bad_palette;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry =
            file.at(layout.headers_end + std::uint64_t{i} * layout.palette_entry_size);
        palette.gray[i] = detail::gray_from_rgb(entry[2], entry[1], entry[0]); // stored blue, green, red
    }
    palette.count = count;
    return BitmapStatus::ok;
}

// Decodes one row of the file into one row of the image.
bool decode_row(const Layout& layout, const GrayPalette& palette, const std::uint8_t* in, std::uint8_t* out) {
    // `in` must hold the whole packed row and `out` a full image row; nothing is checked here.
    // False comes only from a palette index that has no entry.
    const std::int32_t width = layout.width;
    switch (layout.bit_count) {
    case 1:
    case 4:
    case 8: {
        const unsigned bpp = layout.bit_count;
        const unsigned per_byte = 8 / bpp;
        const unsigned low_mask = (1u << bpp) - 1;
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned byte = in[static_cast<unsigned>(x) / per_byte];
            // Leftmost pixel in the most significant bits.
            const unsigned shift = 8 - bpp * (static_cast<unsigned>(x) % per_byte + 1);
            // At 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0. At 1 bit, pixel 9 lies in byte
            // 1 and is shifted by 8 - 2 = 6.
            const unsigned index = (byte >> shift) & low_mask;
            // A palette may be shorter than the bit count allows: with 10 colours at 4 bits, index
            // 12 is refused here, where the zero-filled table would otherwise yield black.
            if (index >= palette.count) {
                return false;
            }
            out[x] = palette.gray[index];
        }
        return true;
    }
    case 16:
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = in[2 * x] | (std::uint32_t{in[2 * x + 1]} << 8);
            out[x] = detail::gray_from_rgb(
                layout.red.value(pixel), layout.green.value(pixel), layout.blue.value(pixel));
        }
        return true;
    case 24:
        for (std::int32_t x = 0; x < width; ++x) {
            out[x] = detail::gray_from_rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
        }
        return true;
    // parse_header lets through no other bit count, so the default case can assume four bytes a
    // pixel.
    default: // 32
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + 4 * x;
            const std::uint32_t pixel = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                        (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
            out[x] = detail::gray_from_rgb(
                layout.red.value(pixel), layout.green.value(pixel), layout.blue.value(pixel));
        }
        return true;
    }
}

// The run-length data lies between the pixel offset and the image size the header states, or the end of
// the file when it states 0. When the data stops before an end of bitmap, the reason is truncation if the
// file ends there, else a stated size too small for the data.
BitmapStatus
decode_run_lengths(const Bytes& file, const Layout& layout, const GrayPalette& palette, GrayImage& image) {
    // Also needed when the stated size is 0: it then still proves that the pixel offset is not
    // past the end of the file, without which the subtraction below would wrap.
    if (!file.has(layout.pixel_offset, layout.image_size)) {
        return BitmapStatus::truncated;
    }
    detail::RleStream stream;
    stream.data = file.at(layout.pixel_offset);
    stream.size = static_cast<std::size_t>(layout.image_size != 0 ? layout.image_size
                                                                  : file.size() - layout.pixel_offset);
    stream.bit_count = layout.bit_count;
    // In a file of 1000 bytes with pixels at 100, a stated size of 900 or 0 reaches the end and
    // gives truncated; 800 stops short of it and gives the size mismatch.
    stream.stream_end = layout.pixel_offset + stream.size == file.size() ? BitmapStatus::truncated
                                                                         : BitmapStatus::rle_size_mismatch;
    // Decoding goes into a local image, because decode_rle may fail with part of the picture
    // written; the caller's image is replaced only on success.
    GrayImage decoded;
    if (!decoded.allocate(layout.width, layout.height)) {
        return BitmapStatus::out_of_memory;
    }
    const BitmapStatus status = detail::decode_rle(stream, palette.gray, palette.count, decoded);
    if (status == BitmapStatus::ok) {
        image = std::move(decoded);
    }
    return status;
}

BitmapStatus decode(const Bytes& file, GrayImage& image) {
    Layout layout;
    BitmapStatus status = parse_header(file, layout);
    if (status != BitmapStatus::ok) {
        return status;
    }
    GrayPalette palette;
    if (layout.bit_count <= 8) {
        status = read_palette(file, layout, palette);
        if (status != BitmapStatus::ok) {
            return status;
        }
    } else if (layout.pixel_offset < layout.headers_end) {
        // read_palette makes this test for palette bitmaps. For the deeper ones colours_used is
        // not consulted, so any gap before the pixels is accepted.
        return BitmapStatus::bad_pixel_offset;
    }

    // Must come before the size check below, which assumes uncompressed rows; run-length data is
    // often shorter than that and would be refused as truncated.
    if (run_length_encoded(layout)) {
        return decode_run_lengths(file, layout, palette, image);
    }

    // Rows are padded to whole 32-bit words. Width and height are capped, so this cannot wrap.
    const std::uint64_t stride =
        (std::uint64_t{static_cast<std::uint32_t>(layout.width)} * layout.bit_count + 31) / 32 * 4;
    // Five pixels at 24 bits take 120 bits, so stride is 151 / 32 * 4 = 16 bytes. The last row
    // needs its padding too. This one test covers each read in the loop below.
    if (!file.has(layout.pixel_offset, stride * static_cast<std::uint32_t>(layout.height))) {
        return BitmapStatus::truncated;
    }

    GrayImage decoded;
    if (!decoded.allocate(layout.width, layout.height)) {
        return BitmapStatus::out_of_memory;
    }
    for (std::int32_t r = 0; r < layout.height; ++r) {
        // Stored bottom-up, the first row of the file is the lowest of the picture: with height 3,
        // r = 0 goes to y = 2.
        const std::int32_t y = layout.top_down ? r : layout.height - 1 - r;
        const std::uint8_t* in = file.at(layout.pixel_offset + stride * static_cast<std::uint32_t>(r));
        if (!decode_row(layout, palette, in, decoded.row(y))) {
            return BitmapStatus::bad_palette_index;
        }
    }
    image = std::move(decoded);
    return BitmapStatus::ok;
}

} // namespace

// Returns string literals, which the caller must not free. The switch has no default, so a
// compiler can warn when a new status lacks its text; a value outside the enumerators falls
// through to the last line.
const char* describe(BitmapStatus status) {
    switch (status) {
    case BitmapStatus::ok:
        return "ok";
    case BitmapStatus::cannot_read_file:
        return "file cannot be read";
    case BitmapStatus::not_a_bitmap:
        return "not a bitmap file";
    case BitmapStatus::truncated:
        return "file is truncated";
    case BitmapStatus::bad_header_size:
        return "unknown header size";
    case BitmapStatus::bad_planes:
        return "plane count is not 1";
    case BitmapStatus::bad_bit_count:
        return "unsupported bit count";
    case BitmapStatus::bad_compression:
        return "unsupported compression";
    case BitmapStatus::bad_bitfields:
        return "invalid colour masks";
    case BitmapStatus::bad_dimensions:
        return "invalid width or height";
    case BitmapStatus::too_large:
        return "picture too large";
    case BitmapStatus::bad_palette:
        return "invalid palette size";
    case BitmapStatus::bad_palette_index:
        return "palette index beyond the palette";
    case BitmapStatus::bad_pixel_offset:
        return "pixel data offset inside the headers";
    case BitmapStatus::out_of_memory:
        return "out of memory";
    case BitmapStatus::rle_top_down:
        return "run-length encoded bitmap stored top-down";
    case BitmapStatus::rle_row_overrun:
        return "run-length data runs past the end of a row";
    case BitmapStatus::rle_picture_overrun:
        return "run-length data moves past the picture";
    case BitmapStatus::rle_size_mismatch:
        return "run-length data longer than its stated size";
    }
    return "unknown status";
}

// A null pointer is reported as truncated whatever the size, as an empty buffer is. `status` may
// be null, and `image` keeps its former content unless the result is true.
bool read_bitmap(const std::uint8_t* bytes, std::size_t size, GrayImage& image, BitmapStatus* status) {
    const BitmapStatus result =
        bytes == nullptr ? BitmapStatus::truncated : decode(Bytes(bytes, size), image);
    if (status != nullptr) {
        *status = result;
    }
    return result == BitmapStatus::ok;
}

} // namespace dravix::media
