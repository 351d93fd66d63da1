// The bitmap reader against run-length encoded files from a real writer: ImageMagick's RLE8, made by
// make_writer_bitmaps.py when the tests are built. Each decodes pixel for pixel as the same picture
// written uncompressed by the same writer, and every prefix of it is refused as truncated.
#include "dravix/media/bitmap_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

const std::string writer_dir = DRAVIX_WRITER_BITMAPS;

std::vector<std::string> writer_pictures() {
    std::ifstream index(writer_dir + "/index.txt");
    std::vector<std::string> names;
    for (std::string name; std::getline(index, name);) {
        names.push_back(name);
    }
    return names;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BitmapReaderWithImageMagick, DecodesRunLengthsAsTheUncompressedTwin) {
    const std::vector<std::string> names = writer_pictures();
    ASSERT_FALSE(names.empty()) << "no pictures listed in " << writer_dir << "/index.txt";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        GrayImage encoded;
        GrayImage plain;
        BitmapStatus status = BitmapStatus::ok;
        ASSERT_TRUE(read_bitmap_file((writer_dir + "/" + name + ".rle.bmp").c_str(), encoded, &status))
            << describe(status);
        ASSERT_TRUE(read_bitmap_file((writer_dir + "/" + name + ".plain.bmp").c_str(), plain, &status))
            << describe(status);
        ASSERT_EQ(encoded.width(), plain.width());
        ASSERT_EQ(encoded.height(), plain.height());
        for (std::int32_t y = 0; y < plain.height(); ++y) {
            for (std::int32_t x = 0; x < plain.width(); ++x) {
                ASSERT_EQ(int{encoded.row(y)[x]}, int{plain.row(y)[x]})
                    << "difference at (" << x << "," << y << ")";
            }
        }
    }
}

TEST(BitmapReaderWithImageMagick, RefusesEveryTruncation) {
    for (const std::string& name : writer_pictures()) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> file = file_bytes(writer_dir + "/" + name + ".rle.bmp");
        ASSERT_FALSE(file.empty());
        for (std::size_t length = 1; length < file.size(); ++length) {
            // A copy of exactly `length` bytes, so that AddressSanitizer sees any read past its end.
            const std::vector<std::uint8_t> cut(file.begin(),
                                                file.begin() + static_cast<std::ptrdiff_t>(length));
            GrayImage image;
            BitmapStatus status = BitmapStatus::ok;
            EXPECT_FALSE(read_bitmap(cut.data(), cut.size(), image, &status));
            ASSERT_EQ(status, BitmapStatus::truncated) << "cut at " << length << " of " << file.size();
        }
    }
}

} // namespace
} // namespace dravix::media
