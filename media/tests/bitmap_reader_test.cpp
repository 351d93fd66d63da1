// The bitmap reader against files built here: every accepted kind decoded pixel for pixel, every prefix
// of every good file refused as truncated, and each class of malformed file refused for its own reason
// without touching the caller's image.
#include "dravix/media/bitmap_reader.h"

#include "bitmap_builder.h"
#include "bitmap_cases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dravix::media {
namespace {

using testing::BitmapSpec;
using testing::build_bitmap;
using testing::Header;
using testing::put_u16;
using testing::put_u32;
namespace field = testing::field;

// A caller's image with content, so that a refusal can be seen to leave it alone.
GrayImage poisoned_image() {
    // Two pixels in one row is a size that the 5 x 3 files built below do not have, so a change of
    // size shows up as well as a change of content. EXPECT_TRUE rather than ASSERT_TRUE, because
    // gtest's fatal assertions can only be used in functions that return void.
    GrayImage image;
    EXPECT_TRUE(image.allocate(2, 1));
    image.row(0)[0] = 0xDE;
    image.row(0)[1] = 0xAD;
    return image;
}

// The size is compared first and && stops at the first mismatch, so the two pixel reads happen
// only on an image that really is 2 x 1.
bool still_poisoned(const GrayImage& image) {
    return image.width() == 2 && image.height() == 1 && image.row(0)[0] == 0xDE && image.row(0)[1] == 0xAD;
}

// Every use checks that the returned bool and the status agree, so callers need to look at the
// status only. The check is non-fatal: a disagreement fails the test, yet the status still reaches
// the caller for its own comparison.
BitmapStatus read(const std::vector<std::uint8_t>& file, GrayImage& image) {
    BitmapStatus status = BitmapStatus::ok;
    const bool ok = read_bitmap(file.data(), file.size(), image, &status);
    EXPECT_EQ(ok, status == BitmapStatus::ok);
    return status;
}

// Each decode starts from the 2 x 1 poisoned image, so a pass also shows that a successful read
// replaces an image which already has content and another size.
TEST(BitmapReader, DecodesEveryAcceptedKind) {
    for (const testing::ValidCase& c : testing::valid_cases()) {
        SCOPED_TRACE(c.name);
        GrayImage image = poisoned_image();
        ASSERT_EQ(read(build_bitmap(c.spec), image), BitmapStatus::ok);
        // The dimensions are fatal checks because the loops below take their bounds from the image
        // and index the expected picture with them; a wrong size would run off the end of that
        // vector.
        ASSERT_EQ(image.width(), c.spec.width);
        ASSERT_EQ(image.height(), c.spec.height);
        for (std::int32_t y = 0; y < image.height(); ++y) {
            for (std::int32_t x = 0; x < image.width(); ++x) {
                const int got = image.row(y)[x];
                // The expected pixels are stored row after row without padding. In a picture 5
                // wide, pixel (2, 1) is entry 1 * 5 + 2 = 7.
                const int want = c.expected[static_cast<std::size_t>(y * image.width() + x)];
                ASSERT_EQ(got, want) << "difference at (" << x << "," << y << ")";
            }
        }
    }
}

TEST(BitmapReader, RefusesEveryTruncation) {
    for (const testing::ValidCase& c : testing::valid_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = build_bitmap(c.spec);
        // Lengths run from 0 to one byte short of the whole file; the full length is left out
        // because that file is well formed and must be accepted.
        for (std::size_t length = 0; length < file.size(); ++length) {
            // A copy of exactly `length` bytes, so that AddressSanitizer sees any read past its end.
            const std::vector<std::uint8_t> cut(file.begin(),
                                                file.begin() + static_cast<std::ptrdiff_t>(length));
            GrayImage image = poisoned_image();
            BitmapStatus status = BitmapStatus::ok;
            // The empty prefix is passed as a null pointer with size 0. An empty vector's data()
            // may or may not be null, so the null case is spelled out instead of being left to the
            // library.
            EXPECT_FALSE(read_bitmap(length == 0 ? nullptr : cut.data(), cut.size(), image, &status));
            // Fatal, so that the first wrong length ends the test instead of repeating nearly the
            // same failure for each longer prefix.
            ASSERT_EQ(status, BitmapStatus::truncated) << "cut at " << length << " of " << file.size();
            ASSERT_TRUE(still_poisoned(image));
        }
    }
}

// Small well-formed files to spoil.
BitmapSpec nine_colour_picture(Header header, std::uint16_t bits) {
    // The palette has nine entries, fewer than the 16 or 256 that 4 or 8 bits can index. Index 9
    // can therefore be stored in a pixel and still be out of range, which the palette index cases
    // rely on.
    BitmapSpec s;
    s.header = header;
    s.bit_count = bits;
    s.width = 5;
    s.height = 3;
    // Fifteen indices for 5 x 3 pixels, using each of 0 to 8 at least once. They need 4 bits; a
    // 1-bit case that depends on its pixel values has to replace them first.
    s.pixels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 8, 7, 6, 5, 1};
    s.palette = {{0, 0, 0},
                 {255, 255, 255},
                 {255, 0, 0},
                 {0, 255, 0},
                 {0, 0, 255},
                 {128, 128, 128},
                 {255, 255, 0},
                 {200, 100, 50},
                 {10, 20, 30}};
    // A core header has no field for the number of colours, so its palette must be full: at 8 bits
    // the nine entries are extended with black to 256.
    if (header == Header::core) {
        s.palette.resize(std::size_t{1} << bits, {0, 0, 0});
    }
    return s;
}

// For pictures whose pixels hold colours directly. All fifteen pixels share one value because the
// cases built on this spoil headers, masks, sizes and offsets, and none depends on what a pixel
// decodes to.
BitmapSpec packed_picture(Header header, std::uint16_t bits, std::uint32_t compression) {
    BitmapSpec s;
    s.header = header;
    s.bit_count = bits;
    s.compression = compression;
    s.width = 5;
    s.height = 3;
    s.pixels.assign(15, 0x1234);
    // At 16 bits the masks are 5, 6 and 5 bits wide with no alpha; otherwise they are four
    // separate bytes with alpha on top. Both sets are contiguous and free of overlap, so a mask
    // case has to bring its own fault through with_masks.
    if (bits == 16) {
        s.masks = {0xF800, 0x07E0, 0x001F, 0};
    } else {
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    return s;
}

std::vector<std::uint8_t> info8() {
    return build_bitmap(nine_colour_picture(Header::info, 8));
}
std::vector<std::uint8_t> info24() {
    return build_bitmap(packed_picture(Header::info, 24, 0));
}

// The file is taken by value, so the caller's copy stays as it was and calls can be nested to
// change several fields. Only the field is overwritten: the rest of the file still describes the
// original picture, which keeps each case to one fault.
std::vector<std::uint8_t> patched32(std::vector<std::uint8_t> file, std::size_t offset, std::uint32_t value) {
    put_u32(file, offset, value);
    return file;
}

std::vector<std::uint8_t> patched16(std::vector<std::uint8_t> file, std::size_t offset, std::uint16_t value) {
    put_u16(file, offset, value);
    return file;
}

std::vector<std::uint8_t>
with_masks(Header header, std::uint16_t bits, std::uint32_t compression, std::array<std::uint32_t, 4> masks) {
    BitmapSpec s = packed_picture(header, bits, compression);
    s.masks = masks;
    return build_bitmap(s);
}

// Only the two header fields change; the pixel data remains that of a 5 x 3 picture. The casts
// keep the two's complement bits, so a height of -5 would be stored as 0xFFFFFFFB.
std::vector<std::uint8_t> sized(std::int32_t width, std::int32_t height) {
    return patched32(patched32(info24(), field::width, static_cast<std::uint32_t>(width)),
                     field::height,
                     static_cast<std::uint32_t>(height));
}

// A 5 x 3 run-length encoded file with nine colours and the given data, bottom row first. Its rows,
// padded to 32-bit words, hold 8 pixels.
std::vector<std::uint8_t> run_lengths(std::uint16_t bits, std::vector<std::uint8_t> data) {
    // The stream is handed over as written, so it may be broken in any way. Any bit count but 8
    // selects compression 2, so callers must pass 8 or 4. The nine-colour palette makes 8 the
    // highest valid index in these streams.
    BitmapSpec s = nine_colour_picture(Header::info, bits);
    s.compression = bits == 8 ? 1 : 2;
    s.rle = std::move(data);
    return build_bitmap(s);
}

// Unlike run_lengths, this leaves the rle member unset and supplies no hand-written stream. Cases
// start from it when the encoded data should be good and the fault lies in a header field.
BitmapSpec encoded_picture(Header header, std::uint16_t bits) {
    BitmapSpec s = nine_colour_picture(header, bits);
    s.compression = bits == 8 ? 1 : 2;
    return s;
}

// The file is made by a function and not stored, so that building it happens inside the test loop,
// under the trace that names the case.
struct Malformed {
    std::string name;
    std::function<std::vector<std::uint8_t>()> make;
    BitmapStatus expected;
};

using AddCase = std::function<void(std::string, std::function<std::vector<std::uint8_t>()>, BitmapStatus)>;

void add_run_length_cases(const AddCase& add) {
    using S = BitmapStatus;
    for (const auto& kind : std::initializer_list<std::pair<Header, std::uint16_t>>{
             {Header::info, 8}, {Header::info, 4}, {Header::v5, 8}}) {
        // Copied out of the loop variable because the lambda below is stored and runs long after
        // this loop has ended; capturing by reference would leave it dangling.
        const Header header = kind.first;
        const std::uint16_t bits = kind.second;
        add(
            "top-down RLE" + std::to_string(bits) + (header == Header::v5 ? ", v5" : ""),
            [header, bits] {
                // Run-length encoded bitmaps are defined bottom-up only, so the same picture
                // stored top-down has to be refused although its data is otherwise well formed.
                BitmapSpec s = encoded_picture(header, bits);
                s.top_down = true;
                return build_bitmap(s);
            },
            S::rle_top_down);
    }

    // The last pixel of the padded row is column 7.
    add(
        "RLE8 run past the padded row",
        [] {
            // A nonzero count is followed by the value to repeat. A zero count is an escape: 0, 0
            // ends the line, 0, 1 ends the bitmap, 0, 2 moves by the next two bytes, and 0, n from
            // 3 up is followed by n literal pixels. Here nine pixels fill columns 0 to 8, one more
            // than the padded row holds.
            return run_lengths(8, {9, 1, 0, 1});
        },
        S::rle_row_overrun);
    add(
        "RLE8 runs adding up past the padded row",
        [] {
            // Each run alone would fit in 8 pixels; only the running column, 5 + 4 = 9, shows the
            // overrun.
            return run_lengths(8, {5, 1, 4, 1, 0, 1});
        },
        S::rle_row_overrun);
    add(
        "RLE8 absolute run past the padded row",
        [] {
            // Four repeated pixels and five literal ones make 9. The 0 after the fifth literal
            // pads the run to an even number of bytes, and the final 0, 1 is the end of the
            // bitmap.
            return run_lengths(8, {4, 1, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1});
        },
        S::rle_row_overrun);
    add(
        "RLE8 run after a delta to the row end",
        [] {
            // The delta to column 8 is itself within bounds, as it stops just after the last
            // padded column. The one-pixel run that follows would write there, so the refusal is a
            // row overrun and not a picture overrun.
            return run_lengths(8, {0, 2, 8, 0, 1, 1, 0, 1});
        },
        S::rle_row_overrun);
    add(
        "RLE4 run past the padded row",
        [] {
            // In RLE4 the count is in pixels, not bytes: nine pixels alternate between the nibbles
            // 1 and 2.
            return run_lengths(4, {9, 0x12, 0, 1});
        },
        S::rle_row_overrun);
    add(
        "RLE4 absolute run past the padded row",
        [] {
            // Nine literal nibbles, 1 to 8 and then 1 again, take five bytes; the low nibble F is
            // unused and 0xFF is the padding byte. The used indices are all below 9, so the
            // palette gives no reason to refuse.
            return run_lengths(4, {0, 9, 0x12, 0x34, 0x56, 0x78, 0x1F, 0xFF, 0, 1});
        },
        S::rle_row_overrun);

    add(
        "delta past the right edge",
        [] {
            // Column 9 is one beyond the furthest position a delta may reach, so the move is
            // refused even though nothing is drawn after it.
            return run_lengths(8, {0, 2, 9, 0, 0, 1});
        },
        S::rle_picture_overrun);
    add(
        "deltas adding up past the right edge",
        [] {
            // A delta is relative to the current column: the run ends at 5, and 5 + 4 = 9 is out
            // of bounds although a move of 4 from the row start would not be.
            return run_lengths(8, {5, 1, 0, 2, 4, 0, 0, 1});
        },
        S::rle_picture_overrun);
    add(
        "delta past the top row",
        [] {
            // Rows count up from 0 at the bottom, so moving up by 3 lands on row 3 of a picture
            // whose top row is 2.
            return run_lengths(8, {0, 2, 0, 3, 0, 1});
        },
        S::rle_picture_overrun);
    add(
        "delta from the top row",
        [] {
            // Two ends of line reach row 2, the top one; a delta of one column and one row from
            // there leaves the picture.
            return run_lengths(4, {0, 0, 0, 0, 0, 2, 1, 1, 0, 1});
        },
        S::rle_picture_overrun);
    add(
        "run after the last row",
        [] {
            // Three ends of line put the position just above the top row. That is allowed in
            // itself, since a stream may close its last line before ending the bitmap; drawing
            // there is what is refused.
            return run_lengths(8, {0, 0, 0, 0, 0, 0, 1, 1, 0, 1});
        },
        S::rle_picture_overrun);
    add(
        "absolute run after the last row",
        [] {
            // The same position reached in RLE4. Three nibbles fill two bytes, already an even
            // number, so there is no padding byte before the end of bitmap.
            return run_lengths(4, {0, 0, 0, 0, 0, 0, 0, 3, 0x12, 0x3F, 0, 1});
        },
        S::rle_picture_overrun);
    add(
        "end of line after the last row",
        [] {
            // The third end of line is still accepted and the fourth is one too many.
            return run_lengths(8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        },
        S::rle_picture_overrun);

    // Data that stops before an end of bitmap, where the file ends too.
    add(
        "no end of bitmap",
        [] {
            // The last two bytes of the encoder's stream are the 0, 1 mark. Without it the picture
            // is complete, yet the file must be refused because the end was never stated.
            std::vector<std::uint8_t> data = testing::encode_run_lengths(encoded_picture(Header::info, 8));
            data.resize(data.size() - 2);
            return run_lengths(8, data);
        },
        S::truncated);
    add(
        "no end of bitmap after the last row",
        [] {
            // All three rows are closed, but that does not stand in for the end of bitmap mark.
            return run_lengths(8, {0, 0, 0, 0, 0, 0});
        },
        S::truncated);
    add(
        "ends after a zero count",
        [] {
            return run_lengths(8, {5, 1, 0});
        },
        S::truncated);
    add(
        "ends inside a delta",
        [] {
            // The delta has its column step but not its row step.
            return run_lengths(4, {0, 2, 1});
        },
        S::truncated);
    add(
        "ends inside an absolute run",
        [] {
            return run_lengths(8, {0, 5, 1, 2, 3});
        },
        S::truncated);
    add(
        "absolute run without its padding byte",
        [] {
            // All three literal pixels are present and only the byte that pads the odd run to an
            // even length is missing; that alone makes the file truncated.
            return run_lengths(8, {0, 3, 1, 2, 3});
        },
        S::truncated);
    add(
        "image size beyond the file",
        [] {
            std::vector<std::uint8_t> file = build_bitmap(encoded_picture(Header::info, 8));
            // One byte more than the stream holds is the smallest overstatement, so it catches a
            // bounds check that is off by one. The file is copied into patched32, so reading the
            // old size in the same call sees it unchanged.
            return patched32(file, field::image_size, testing::get_u32(file, field::image_size) + 1);
        },
        S::truncated);
    add(
        "image size 0xFFFFFFFF",
        [] { return patched32(build_bitmap(encoded_picture(Header::v4, 4)), field::image_size, 0xFFFFFFFF); },
        S::truncated);
    add(
        "RLE pixel offset past the end of the file",
        [] {
            std::vector<std::uint8_t> file = build_bitmap(encoded_picture(Header::info, 4));
            // One byte past the end, where not even an empty stream could begin. Computing file
            // size minus offset without a check first would wrap to a huge unsigned value.
            return patched32(file, field::pixel_offset, static_cast<std::uint32_t>(file.size() + 1));
        },
        S::truncated);

    // The file goes on, but the stated image size ends before the end of bitmap.
    add(
        "image size two bytes short",
        [] {
            std::vector<std::uint8_t> file = build_bitmap(encoded_picture(Header::info, 8));
            // Leaves the final 0, 1 mark in the file but outside the stated size. Because the
            // missing bytes do exist, the reason is a mismatch and not truncation.
            return patched32(file, field::image_size, testing::get_u32(file, field::image_size) - 2);
        },
        S::rle_size_mismatch);
    add(
        "image size ends inside an absolute run",
        [] { return patched32(build_bitmap(encoded_picture(Header::v5, 4)), field::image_size, 3); },
        S::rle_size_mismatch);

    add(
        "RLE8 run of index 9 of 9 colours",
        [] {
            // Valid indices are 0 to 8. The first run is good, so the check has to be made on each
            // run and not only at the start.
            return run_lengths(8, {2, 1, 1, 9, 0, 1});
        },
        S::bad_palette_index);
    add(
        "RLE8 absolute index 200 of 9 colours",
        [] {
            // The literals are 1, 200 and 2; only 200 is at fault. The 0xFF after them is padding
            // and is not a pixel.
            return run_lengths(8, {0, 3, 1, 200, 2, 0xFF, 0, 1});
        },
        S::bad_palette_index);
    add(
        "RLE4 run's second nibble 9 of 9 colours",
        [] {
            // A count of 2 uses both nibbles, 1 and then 9. With a count of 1 the bad nibble would
            // never be drawn.
            return run_lengths(4, {2, 0x19, 0, 1});
        },
        S::bad_palette_index);
    add(
        "RLE4 absolute index 15 of 9 colours",
        [] {
            // The three literals are 1, 2 and 15. The low nibble of 0xF0 is left over because the
            // count is odd.
            return run_lengths(4, {0, 3, 0x12, 0xF0, 0, 1});
        },
        S::bad_palette_index);
}

std::vector<Malformed> malformed_cases() {
    using S = BitmapStatus;
    std::vector<Malformed> cases;
    // Captures the list by reference. That holds because add is only called while this function
    // runs, including from add_run_length_cases, and is not itself stored in any case.
    const auto add = [&](std::string name, std::function<std::vector<std::uint8_t>()> make, S expected) {
        cases.push_back({std::move(name), std::move(make), expected});
    };

    // The field is little-endian, so the low byte 'B' comes first in the file and 'A' second,
    // where a bitmap has 'M'.
    add(
        "signature BA",
        [] { return patched16(info8(), field::signature, 'B' | ('A' << 8)); },
        S::not_a_bitmap);

    // 64 is the OS/2 2.x header, 52 and 56 the Adobe ones: not read.
    for (std::uint32_t size :
         {0u, 11u, 13u, 16u, 39u, 41u, 52u, 56u, 64u, 107u, 109u, 123u, 125u, 0xFFFFFFFFu}) {
        // The accepted sizes are 12, 40, 108 and 124, and each is tested one below and one above.
        // The lambda copies size because it runs after the loop.
        add(
            "header size " + std::to_string(size),
            [size] { return patched32(info8(), field::header_size, size); },
            S::bad_header_size);
    }

    for (std::uint16_t planes : std::initializer_list<std::uint16_t>{0, 2, 0xFFFF}) {
        add(
            "planes " + std::to_string(planes),
            [planes] { return patched16(info8(), field::planes, planes); },
            S::bad_planes);
    }
    // The core header has 16-bit width and height, so its planes field sits at a different offset
    // from the one used above.
    add(
        "core planes 2",
        [] { return patched16(build_bitmap(nine_colour_picture(Header::core, 8)), field::core_planes, 2); },
        S::bad_planes);

    for (std::uint16_t bits : std::initializer_list<std::uint16_t>{0, 2, 3, 7, 12, 48, 64}) {
        add(
            "bit count " + std::to_string(bits),
            [bits] { return patched16(info24(), field::bit_count, bits); },
            S::bad_bit_count);
    }
    // 16 and 32 bits are valid with the larger headers but not with a core header, so the check
    // must depend on the header kind; 2 is refused with both.
    for (std::uint16_t bits : std::initializer_list<std::uint16_t>{16, 32, 2}) {
        add(
            "core bit count " + std::to_string(bits),
            [bits] {
                return patched16(
                    build_bitmap(nine_colour_picture(Header::core, 8)), field::core_bit_count, bits);
            },
            S::bad_bit_count);
    }

    // Each run-length encoding belongs to one bit count.
    for (const auto& kind : std::initializer_list<std::pair<std::uint16_t, std::uint32_t>>{
             {4, 1}, {1, 1}, {24, 1}, {8, 2}, {1, 2}, {32, 2}}) {
        const std::uint16_t bits = kind.first;
        const std::uint32_t compression = kind.second;
        add(
            "compression " + std::to_string(compression) + " on " + std::to_string(bits) + " bits",
            [bits, compression] {
                // The file is built uncompressed and the code patched in afterwards, so that the
                // builder is never asked to encode a pairing that does not exist.
                BitmapSpec s = bits <= 8 ? nine_colour_picture(Header::info, bits)
                                         : packed_picture(Header::info, bits, 0);
                return patched32(build_bitmap(s), field::compression, compression);
            },
            S::bad_compression);
    }
    // Codes 3 and 6 are missing from this list because they are accepted with some bit counts; the
    // cases after it pair them with the wrong ones.
    for (std::uint32_t code : {4u, 5u, 11u, 12u, 13u, 0xFFFFFFFFu}) {
        add(
            "compression " + std::to_string(code),
            [code] { return patched32(info24(), field::compression, code); },
            S::bad_compression);
    }
    add(
        "bit fields on 8 bits", [] { return patched32(info8(), field::compression, 3); }, S::bad_compression);
    add(
        "bit fields on 24 bits",
        [] { return patched32(info24(), field::compression, 3); },
        S::bad_compression);
    add(
        "alpha bit fields on 24 bits",
        [] { return patched32(info24(), field::compression, 6); },
        S::bad_compression);

    add(
        "red mask empty",
        [] {
            return with_masks(Header::info, 16, 3, {0, 0x07E0, 0x001F, 0});
        },
        S::bad_bitfields);
    add(
        "all masks empty",
        [] {
            return with_masks(Header::v5, 32, 3, {0, 0, 0, 0});
        },
        S::bad_bitfields);
    add(
        "green mask with a hole",
        [] {
            // 0x0660 sets bits 5, 6, 9 and 10 and leaves 7 and 8 clear. It lies within the usual
            // green bits, so the gap is its only fault.
            return with_masks(Header::info, 16, 3, {0xF800, 0x0660, 0x001F, 0});
        },
        S::bad_bitfields);
    add(
        "red and green overlap",
        [] {
            // Red covers bits 10 to 15 and green bits 5 to 10, so both claim bit 10. Each mask is
            // contiguous by itself.
            return with_masks(Header::info, 16, 3, {0xFC00, 0x07E0, 0x001F, 0});
        },
        S::bad_bitfields);
    add(
        "mask wider than 16 bits",
        [] {
            // 0x1F800 reaches bit 16, which a 16-bit pixel does not have.
            return with_masks(Header::info, 16, 3, {0x1F800, 0x07E0, 0x001F, 0});
        },
        S::bad_bitfields);
    add(
        "alpha overlaps red",
        [] {
            // Alpha covers bits 23 and 24, and bit 23 is also the top bit of red.
            return with_masks(Header::v5, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x01800000});
        },
        S::bad_bitfields);
    add(
        "alpha with a hole",
        [] {
            // 0xA0000000 sets bits 31 and 29 but not 30. Compression 6 is what adds an alpha mask
            // to an info header; with 3 there are only the three colour masks.
            return with_masks(Header::info, 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xA0000000});
        },
        S::bad_bitfields);

    add(
        "width 0", [] { return sized(0, 3); }, S::bad_dimensions);
    // A negative height means top-down rows, but a negative width has no such meaning.
    add(
        "width -5", [] { return sized(-5, 3); }, S::bad_dimensions);
    add(
        "width INT32_MIN", [] { return sized(INT32_MIN, 3); }, S::bad_dimensions);
    add(
        "height 0", [] { return sized(5, 0); }, S::bad_dimensions);
    // INT32_MIN has no positive counterpart in 32 bits, so its magnitude cannot be taken by
    // negation. It is refused as a bad dimension, while -INT32_MAX below is a valid height that is
    // merely too large.
    add(
        "height INT32_MIN", [] { return sized(5, INT32_MIN); }, S::bad_dimensions);
    add(
        "core width 0",
        [] { return patched16(build_bitmap(nine_colour_picture(Header::core, 8)), field::core_width, 0); },
        S::bad_dimensions);
    add(
        "core height 0",
        [] { return patched16(build_bitmap(nine_colour_picture(Header::core, 8)), field::core_height, 0); },
        S::bad_dimensions);

    // Products that wrap in 32 bits (2^32 -> 0, 2^31 + ...) and sizes just past the cap.
    add(
        "65536 x 65536", [] { return sized(65536, 65536); }, S::too_large);
    add(
        "INT32_MAX x INT32_MAX", [] { return sized(INT32_MAX, INT32_MAX); }, S::too_large);
    add(
        "INT32_MAX x -INT32_MAX", [] { return sized(INT32_MAX, -INT32_MAX); }, S::too_large);
    add(
        "2^30 x 4", [] { return sized(1 << 30, 4); }, S::too_large);
    // 8193 * 8192 is 2^26 + 8192, one row's or column's worth beyond the cap of 2^26 pixels.
    add(
        "8193 x 8192", [] { return sized(8193, 8192); }, S::too_large);
    add(
        "(2^26 + 1) x 1", [] { return sized((1 << 26) + 1, 1); }, S::too_large);
    add(
        "1 x -(2^26 + 1)", [] { return sized(1, -((1 << 26) + 1)); }, S::too_large);
    // Core dimensions are unsigned 16-bit values. Read as signed, 0xFFFF would be -1 and give a
    // different reason; read correctly, the product is 4294836225.
    add(
        "core 65535 x 65535",
        [] {
            return patched16(
                patched16(build_bitmap(nine_colour_picture(Header::core, 8)), field::core_width, 0xFFFF),
                field::core_height,
                0xFFFF);
        },
        S::too_large);
    // Exactly at the cap the size is accepted, and the missing pixel rows are what is refused.
    add(
        "8192 x 8192", [] { return sized(8192, 8192); }, S::truncated);

    add(
        "2 colours used at 1 bit of 3",
        [] { return patched32(build_bitmap(nine_colour_picture(Header::info, 1)), field::colours_used, 3); },
        S::bad_palette);
    add(
        "257 colours at 8 bits", [] { return patched32(info8(), field::colours_used, 257); }, S::bad_palette);
    // At four bytes an entry, the palette size wraps in 32-bit arithmetic, so the count has to be
    // compared with the limit before it is multiplied.
    add(
        "colours used 0xFFFFFFFF",
        [] { return patched32(info8(), field::colours_used, 0xFFFFFFFF); },
        S::bad_palette);
    add(
        "palette runs into the pixels",
        [] {
            std::vector<std::uint8_t> file = info8();
            // Four bytes are one palette entry, so the pixels would start on top of the ninth
            // colour. The offset is still beyond the headers, which is why the reason is the
            // palette and not the offset.
            return patched32(file, field::pixel_offset, testing::get_u32(file, field::pixel_offset) - 4);
        },
        S::bad_palette);

    add(
        "index 9 of 9 colours",
        [] {
            BitmapSpec s = nine_colour_picture(Header::info, 4);
            s.pixels[7] = 9;
            return build_bitmap(s);
        },
        S::bad_palette_index);
    add(
        "index 255 of 9 colours",
        [] {
            BitmapSpec s = nine_colour_picture(Header::info, 8);
            s.pixels[14] = 255;
            return build_bitmap(s);
        },
        S::bad_palette_index);
    add(
        "index 1 of 1 colour",
        [] {
            BitmapSpec s = nine_colour_picture(Header::info, 1);
            s.palette.resize(1);
            // The base picture's indices do not fit in one bit, so they are cleared first. A
            // single 1 is then set, which one bit can hold but a palette of one colour does not
            // contain.
            s.pixels.assign(15, 0);
            s.pixels[3] = 1;
            return build_bitmap(s);
        },
        S::bad_palette_index);

    // The file header takes 14 bytes and the info header 40, so pixels can start at 54 at the
    // earliest; 53 is the last offset that still falls inside the headers.
    for (std::uint32_t offset : {0u, 13u, 53u}) {
        add(
            "24-bit pixel offset " + std::to_string(offset),
            [offset] { return patched32(info24(), field::pixel_offset, offset); },
            S::bad_pixel_offset);
    }
    add(
        "8-bit pixel offset 0",
        [] { return patched32(info8(), field::pixel_offset, 0); },
        S::bad_pixel_offset);
    // The three masks follow the headers and occupy bytes 54 to 65, so 60 is past the info header
    // but still not free for pixels.
    add(
        "pixel offset inside the masks",
        [] { return patched32(build_bitmap(packed_picture(Header::info, 16, 3)), field::pixel_offset, 60); },
        S::bad_pixel_offset);

    add_run_length_cases(add);

    add(
        "pixel offset at the end of the file",
        [] {
            std::vector<std::uint8_t> file = info24();
            // The offset itself is within bounds, but no bytes are left after it for the rows.
            return patched32(file, field::pixel_offset, static_cast<std::uint32_t>(file.size()));
        },
        S::truncated);
    // Adding the size of the rows to this offset would wrap in 32 bits and could appear to fit in
    // the file.
    add(
        "pixel offset 0xFFFFFFFF",
        [] { return patched32(info24(), field::pixel_offset, 0xFFFFFFFF); },
        S::truncated);
    return cases;
}

TEST(BitmapReader, RefusesMalformedFilesForTheirReason) {
    // The checks in this loop are non-fatal, so one run reports every case that fails and not just
    // the first.
    for (const Malformed& c : malformed_cases()) {
        SCOPED_TRACE(c.name);
        GrayImage image = poisoned_image();
        const std::vector<std::uint8_t> file = c.make();
        const BitmapStatus status = read(file, image);
        EXPECT_EQ(status, c.expected)
            << "got \"" << describe(status) << "\", expected \"" << describe(c.expected) << "\"";
        EXPECT_TRUE(still_poisoned(image));
    }
}

TEST(BitmapReader, ReadsTheShippedSampleFromDisk) {
    GrayImage image;
    BitmapStatus status = BitmapStatus::ok;
    // The path is a macro supplied by the build. The check is fatal because the size of the image
    // means nothing if the read failed.
    ASSERT_TRUE(read_bitmap_file(DRAVIX_SAMPLE_BITMAP, image, &status)) << describe(status);
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 240);

    // A file that cannot be opened has to obey the same rule as a malformed one: its own status,
    // and the caller's image left alone.
    GrayImage untouched = poisoned_image();
    EXPECT_FALSE(read_bitmap_file("no such file.bmp", untouched, &status));
    EXPECT_EQ(status, BitmapStatus::cannot_read_file);
    EXPECT_TRUE(still_poisoned(untouched));
}

} // namespace
} // namespace dravix::media
