/*
 * Turns a picture description into the bytes of a bitmap file, held in memory as one growing
 * vector. build_bitmap works out the header, mask and palette sizes first, because the pixel
 * data's offset is written before any of them. It then appends headers, masks, palette, gap and
 * pixels in file order. Pixels become either padded rows or run-length data, and the sizes known
 * only at the end are patched in afterwards. The put and get functions address bytes by offset, so
 * a finished file can also be read or altered in place.
 */
#include "bitmap_builder.h"

namespace dravix::media::testing {

namespace {

// The result serves both as the header's length in the offset sum and as the size field that opens
// the header.
std::uint32_t header_bytes(Header header) {
    switch (header) {
    case Header::core:
        return 12;
    case Header::info:
        return 40;
    case Header::v4:
        return 108;
    case Header::v5:
        return 124;
    }
    return 0;
}

// Low byte first; bits above the sixteenth are dropped. Through append_u32, 0x12345678 comes out
// as 78 56 34 12.
void append_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    append_u16(out, value & 0xFFFF);
    append_u16(out, value >> 16);
}

// A core header has no compression field, so spec.compression is disregarded for it.
bool run_length_encoded(const BitmapSpec& spec) {
    return spec.header != Header::core && (spec.compression == 1 || spec.compression == 2);
}

// The pixels of one row, left to right.
std::vector<std::uint32_t> row_of(const BitmapSpec& spec, std::int32_t y) {
    // Needs width x height values in spec.pixels; the iterators are not checked.
    const auto begin = spec.pixels.begin() + static_cast<std::ptrdiff_t>(y) * spec.width;
    return {begin, begin + spec.width};
}

// How many pixels from `x` an encoded run can hold: one value repeated (RLE8) or two alternating (RLE4).
std::size_t run_at(const std::vector<std::uint32_t>& row, std::size_t x, bool nibbles) {
    std::size_t n = 1;
    // The count has to fit one byte, hence 255. With nibbles, each pixel is compared with the
    // first or second of the pair: 1 2 1 2 1 2 1 5 gives 7. There the second pixel is compared
    // with itself, so the result is at least 2 except at the row's last pixel.
    while (x + n < row.size() && n < 255 && row[x + n] == row[nibbles ? x + n % 2 : x]) {
        ++n;
    }
    return n;
}

// Greedy, left to right. In RLE8 the row 3 3 3 3 3 1 2 4 7 7 0 0 0 becomes 5 3, then 0 5 1 2 4 7 7
// FF, then 3 0.
void encode_row(const std::vector<std::uint32_t>& row, bool nibbles, std::vector<std::uint8_t>& out) {
    const auto byte = [](std::size_t value) { return static_cast<std::uint8_t>(value); };
    const auto nibble_pair = [&](std::uint32_t high, std::uint32_t low) {
        return byte((high << 4) | (low & 0x0F));
    };
    std::size_t x = 0;
    while (x < row.size()) {
        const std::size_t run = run_at(row, x, nibbles);
        if (run >= 3) {
            out.push_back(byte(run));
            out.push_back(nibbles ? nibble_pair(row[x], row[x + 1]) : byte(row[x]));
            x += run;
            continue;
        }
        std::size_t end = x + 1;
        // The stretch stops where a run worth encoding begins; a run of two is absorbed into it.
        while (end < row.size() && end - x < 255 && run_at(row, end, nibbles) < 3) {
            ++end;
        }
        const std::size_t count = end - x;
        // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so
        // an absolute run needs at least three pixels.
        if (count >= 3) {
            out.push_back(0);
            out.push_back(byte(count));
            std::vector<std::uint8_t> data;
            for (std::size_t i = 0; i < count; ++i) {
                if (!nibbles) {
                    data.push_back(byte(row[x + i]));
                } else if (i % 2 == 0) {
                    // The low nibble stays all ones unless another pixel follows and replaces it:
                    // 1 2 3 gives 0x12 0x3F.
                    data.push_back(nibble_pair(row[x + i], 0x0F));
                } else {
                    data.back() = nibble_pair(row[x + i - 1], row[x + i]);
                }
            }
            // Absolute runs must end on a 16-bit boundary, counted in bytes: five nibbles take
            // three bytes and one of padding.
            if (data.size() % 2 != 0) {
                data.push_back(0xFF);
            }
            out.insert(out.end(), data.begin(), data.end());
        } else if (nibbles) {
            // One encoded run holds both pixels even when they differ, since RLE4 alternates the
            // two nibbles.
            out.push_back(byte(count));
            out.push_back(nibble_pair(row[x], count == 2 ? row[x + 1] : 0x0F));
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                out.push_back(1);
                out.push_back(byte(row[x + i]));
            }
        }
        x = end;
    }
}

} // namespace

std::vector<std::uint8_t> encode_run_lengths(const BitmapSpec& spec) {
    std::vector<std::uint8_t> out;
    // Bottom row first whatever spec.top_down says.
    for (std::int32_t y = spec.height - 1; y >= 0; --y) {
        encode_row(row_of(spec, y), spec.bit_count == 4, out);
        out.push_back(0);
        out.push_back(y == 0 ? 1 : 0); // end of line, or after the top row end of bitmap
    }
    return out;
}

std::vector<std::uint8_t> build_bitmap(const BitmapSpec& spec) {
    const std::uint32_t info = header_bytes(spec.header);
    // The larger headers have room for the masks inside, so only the 40-byte one is followed by
    // them.
    const bool separate_masks =
        spec.header == Header::info && (spec.compression == 3 || spec.compression == 6);
    const std::uint32_t mask_bytes = separate_masks ? (spec.compression == 6 ? 16u : 12u) : 0u;
    const std::uint32_t entry = spec.header == Header::core ? 3u : 4u;
    const auto palette_bytes = static_cast<std::uint32_t>(spec.palette.size()) * entry;
    // 14 is the file header. Nine colours after a 40-byte header with a gap of 6 give 14 + 40 + 36
    // + 6 = 96.
    const std::uint32_t offset = 14 + info + mask_bytes + palette_bytes + spec.gap;

    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    append_u32(out, 0); // file size: fixed below
    append_u32(out, 0); // reserved
    append_u32(out, offset);

    append_u32(out, info);
    if (spec.header == Header::core) {
        append_u16(out, static_cast<std::uint32_t>(spec.width));
        append_u16(out, static_cast<std::uint32_t>(spec.height));
        append_u16(out, 1);
        append_u16(out, spec.bit_count);
    } else {
        append_u32(out, static_cast<std::uint32_t>(spec.width));
        // A negative height marks the rows as stored top first.
        append_u32(out, static_cast<std::uint32_t>(spec.top_down ? -spec.height : spec.height));
        append_u16(out, 1);
        append_u16(out, spec.bit_count);
        append_u32(out, spec.compression);
        append_u32(out, spec.image_size.value_or(0)); // fixed below for run-length data
        append_u32(out, 2835);                        // 72 dpi
        append_u32(out, 2835);
        append_u32(out, spec.colours_used.value_or(static_cast<std::uint32_t>(spec.palette.size())));
        append_u32(out, 0);
        if (separate_masks || info > 40) {
            const int count = info > 40 ? 4 : (spec.compression == 6 ? 4 : 3);
            for (int i = 0; i < count; ++i) {
                append_u32(out, spec.masks[static_cast<std::size_t>(i)]);
            }
        }
        // Fills the 108- and 124-byte headers to their full length, 52 or 68 zeros after the
        // masks; otherwise the palette would not start where offset assumes.
        while (out.size() < 14 + info + mask_bytes) {
            out.push_back(0); // colour space, end points, gamma, intent, profile: all unused
        }
    }

    for (const Rgb& colour : spec.palette) {
        out.push_back(colour.b);
        out.push_back(colour.g);
        out.push_back(colour.r);
        if (entry == 4) {
            out.push_back(0);
        }
    }
    out.insert(out.end(), spec.gap, 0x5A);

    if (run_length_encoded(spec)) {
        // Handwritten data goes in unchecked and unchanged, so it may be malformed.
        const std::vector<std::uint8_t> data = spec.rle.empty() ? encode_run_lengths(spec) : spec.rle;
        out.insert(out.end(), data.begin(), data.end());
        put_u32(out, 2, static_cast<std::uint32_t>(out.size()));
        put_u32(out, field::image_size, spec.image_size.value_or(static_cast<std::uint32_t>(data.size())));
        return out;
    }

    const std::size_t row_bits = static_cast<std::size_t>(spec.width) * spec.bit_count;
    // Rounds up to whole 32-bit words: five 8-bit pixels are 40 bits, so 71 / 32 * 4 = 8 bytes.
    const std::size_t stride = (row_bits + 31) / 32 * 4;
    for (std::int32_t r = 0; r < spec.height; ++r) {
        const std::int32_t y = spec.top_down ? r : spec.height - 1 - r;
        std::vector<std::uint8_t> row(stride, 0xFF);
        for (std::int32_t x = 0; x < spec.width; ++x) {
            const std::uint32_t v =
                spec.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(spec.width) +
                            static_cast<std::size_t>(x)];
            const auto ux = static_cast<std::size_t>(x);
            switch (spec.bit_count) {
            case 1:
            case 2:
            case 4:
            case 8: {
                const std::size_t bit = ux * spec.bit_count;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 gives shift 4 and x
                // = 1 gives shift 0.
                const unsigned shift = 8u - spec.bit_count - static_cast<unsigned>(bit % 8);
                const unsigned field_mask = ((1u << spec.bit_count) - 1u) << shift;
                std::uint8_t& byte = row[bit / 8];
                // The pixel's bits are cleared first because the row starts as all ones; masking v
                // keeps an oversized value out of its neighbours.
                byte = static_cast<std::uint8_t>((byte & ~field_mask) | ((v << shift) & field_mask));
                break;
            }
            case 16:
                row[2 * ux] = static_cast<std::uint8_t>(v);
                row[2 * ux + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            // Low byte first puts 0xRRGGBB into the file as blue, green, red.
            case 24:
                row[3 * ux] = static_cast<std::uint8_t>(v);
                row[3 * ux + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * ux + 2] = static_cast<std::uint8_t>(v >> 16);
                break;
            default:
                for (unsigned i = 0; i < 4; ++i) {
                    row[4 * ux + i] = static_cast<std::uint8_t>(v >> (8 * i));
                }
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    put_u32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Overwrites existing bytes and does not grow the file; at() throws std::out_of_range for an
// offset past the end.
void put_u16(std::vector<std::uint8_t>& file, std::size_t offset, std::uint16_t value) {
    file.at(offset) = static_cast<std::uint8_t>(value);
    file.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
    put_u16(file, offset, static_cast<std::uint16_t>(value));
    put_u16(file, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& file, std::size_t offset) {
    // Each byte is widened before shifting, as a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return std::uint32_t{file.at(offset)} | (std::uint32_t{file.at(offset + 1)} << 8) |
           (std::uint32_t{file.at(offset + 2)} << 16) | (std::uint32_t{file.at(offset + 3)} << 24);
}

} // namespace dravix::media::testing
