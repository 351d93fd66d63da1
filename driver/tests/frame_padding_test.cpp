// Padding frames on the right to a whole number of 32-bit words by repeating the last column.
#include "frame_padding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dravix::driver {
namespace {

using media::GrayImage;

TEST(FramePadding, PaddedWidths) {
    struct Case {
        std::int32_t width, padded;
    };
    // INT32_MAX - 3 is 2147483644, itself a multiple of 4 and the largest width accepted; one more
    // already gives 0.
    for (const Case& c : {Case{1, 4},
                          Case{3, 4},
                          Case{4, 4},
                          Case{5, 8},
                          Case{319, 320},
                          Case{320, 320},
                          Case{INT32_MAX - 3, INT32_MAX - 3},
                          Case{INT32_MAX - 2, 0},
                          Case{INT32_MAX, 0},
                          Case{0, 0},
                          Case{-4, 0}}) {
        EXPECT_EQ(padded_width(c.width), c.padded) << "width " << c.width;
    }
}

TEST(FramePadding, RepeatsTheLastColumn) {
    // Remainders 1, 2 and 3 modulo 4 each occur below and above one word, so pads of three, two
    // and one columns are covered.
    for (std::int32_t width : {1, 2, 3, 5, 6, 7}) {
        SCOPED_TRACE(width);
        GrayImage frame;
        ASSERT_TRUE(frame.allocate(width, 3));
        for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                // Row y starts at 10 * y + 1 and holds at most seven values, so no two pixels are
                // equal and a swapped row or column shows.
                frame.row(y)[x] = static_cast<std::uint8_t>(10 * y + x + 1);
            }
        }
        ASSERT_TRUE(pad_to_whole_words(frame));
        ASSERT_EQ(frame.width(), padded_width(width));
        ASSERT_EQ(frame.height(), 3);
        for (std::int32_t y = 0; y < 3; ++y) {
            for (std::int32_t x = 0; x < frame.width(); ++x) {
                // Columns past the bitmap clamp to its last one: for width 5, the pixel at x = 7
                // in row 1 must be 10 + 4 + 1 = 15.
                const int want = 10 * y + (x < width ? x : width - 1) + 1;
                ASSERT_EQ(frame.row(y)[x], want) << "difference at (" << x << "," << y << ")";
            }
        }
    }
}

TEST(FramePadding, BetweenBlocksAsInPlace) {
    // Width 4 needs no padding, so pad_rows makes a plain copy there while the in-place call
    // returns early.
    for (std::int32_t width : {1, 3, 4, 6, 9}) {
        SCOPED_TRACE(width);
        GrayImage frame;
        ASSERT_TRUE(frame.allocate(width, 2));
        for (std::int32_t x = 0; x < width; ++x) {
            frame.row(0)[x] = static_cast<std::uint8_t>(x + 1);
            frame.row(1)[x] = static_cast<std::uint8_t>(100 - x);
        }
        // Poisoned, so that a byte the copy misses shows.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(padded_width(width)) * 2, 0xCD);
        // Must run before the in-place call, which replaces the narrow rows that pad_rows reads
        // here.
        pad_rows(frame.data(), width, 2, out.data());
        ASSERT_TRUE(pad_to_whole_words(frame));
        EXPECT_EQ(std::vector<std::uint8_t>(frame.data(), frame.data() + out.size()), out);
    }
}

TEST(FramePadding, LeavesWholeWordWidthsAndEmptyFramesAlone) {
    GrayImage frame;
    ASSERT_TRUE(frame.allocate(8, 2));
    // A rebuilt frame would be allocated while this block is still held, so its address would have
    // to differ.
    const std::uint8_t* before = frame.data();
    ASSERT_TRUE(pad_to_whole_words(frame));
    EXPECT_EQ(frame.data(), before); // no copy
    EXPECT_EQ(frame.width(), 8);

    GrayImage empty;
    EXPECT_FALSE(pad_to_whole_words(empty));
    EXPECT_TRUE(empty.empty());
}

} // namespace
} // namespace dravix::driver
