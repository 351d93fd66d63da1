// .flo files: written and read back bit for bit (NaN, infinities and the "unknown" mark included),
// a file assembled here byte by byte per the format read as it should be, and each malformed file
// refused with its reason.
#include "dravix/media/flo_file.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::error_of;
using testing::ScratchDir;

// Appends the lowest byte first whatever the host's byte order: 3 becomes 03 00 00 00.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A .flo file as the format describes it, assembled without the writer.
std::vector<std::uint8_t>
flo_bytes(std::int32_t width, std::int32_t height, const std::vector<float>& interleaved) {
    // The number of values is not checked against the size, so the tests below can build headers
    // that disagree with their data.
    std::vector<std::uint8_t> out = {'P', 'I', 'E', 'H'};
    put_le32(out, static_cast<std::uint32_t>(width));
    put_le32(out, static_cast<std::uint32_t>(height));
    for (float value : interleaved) {
        put_le32(out, std::bit_cast<std::uint32_t>(value));
    }
    return out;
}

// Going from the last byte to the first leaves 'P' in the lowest byte, giving 0x48454950, the
// little-endian reading of the tag.
TEST(FloFile, TheTagIsTheFloat202021_25) {
    const std::vector<std::uint8_t> tag = {'P', 'I', 'E', 'H'};
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = (bits << 8) | tag[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(std::bit_cast<float>(bits), 202021.25f);
}

// The file stores u and v in pairs while FlowField keeps them apart, so the expected u takes the
// even positions of the list and v the odd ones. All twelve values are exact or compare equal to
// the same float literal, so plain equality is enough here.
TEST(FloFile, ReadsAFileAssembledByTheFormat) {
    ScratchDir dir;
    // 3 x 2: u, v for (0,0), (1,0), (2,0), then the second row.
    testing::write_file(
        dir / "made.flo",
        flo_bytes(3, 2, {1.5f, -2.0f, 0.0f, 0.25f, 3.0f, 4.0f, -1.0f, -1.0f, 1e10f, 1e10f, 7.0f, 8.5f}));
    const FlowField flow = read_flo(dir / "made.flo");
    EXPECT_EQ(flow.width, 3);
    EXPECT_EQ(flow.height, 2);
    EXPECT_EQ(flow.u, (std::vector<float>{1.5f, 0.0f, 3.0f, -1.0f, 1e10f, 7.0f}));
    EXPECT_EQ(flow.v, (std::vector<float>{-2.0f, 0.25f, 4.0f, -1.0f, 1e10f, 8.5f}));
}

// The values include both zeros, a subnormal, both infinities and NaN, which a conversion or a
// cleaning step on the way would be likely to change.
TEST(FloFile, RoundTripsEveryValueBitForBit) {
    ScratchDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    FlowField flow;
    flow.width = 4;
    flow.height = 3;
    flow.u = {0.0f,
              -0.0f,
              1.0f,
              -1.0f,
              1e-40f,
              3.4e38f,
              inf,
              -inf,
              std::numeric_limits<float>::quiet_NaN(),
              1e9f,
              1e10f,
              0.1f};
    flow.v = {0.5f, 2.0f, -3.25f, 1e-3f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, -1e10f, 100.0f, -0.1f};
    write_flo(dir / "flow.flo", flow);
    // The writer's bytes are the format's.
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < flow.u.size(); ++i) {
        interleaved.push_back(flow.u[i]);
        interleaved.push_back(flow.v[i]);
    }
    // Comparing with bytes built independently of the writer catches a mistake that the writer and
    // the reader share, which the round trip alone would miss.
    EXPECT_EQ(testing::read_file(dir / "flow.flo"), flo_bytes(4, 3, interleaved));
    const FlowField back = read_flo(dir / "flow.flo");
    // These stop the test on a wrong size, before the loop indexes the fields that were read back.
    ASSERT_EQ(back.width, 4);
    ASSERT_EQ(back.height, 3);
    for (std::size_t i = 0; i < flow.u.size(); ++i) {
        // Compared as bits because NaN never equals itself and 0.0 equals -0.0, so a float
        // comparison would fail on the first and miss a lost sign on the second.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.u[i]), std::bit_cast<std::uint32_t>(flow.u[i])) << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.v[i]), std::bit_cast<std::uint32_t>(flow.v[i])) << i;
    }
}

TEST(FloFile, RefusesMalformedFilesWithTheirReason) {
    // A 12-byte header and four pixels of 8 bytes make 44 bytes, the total that the length
    // messages below expect.
    const auto good = flo_bytes(2, 2, std::vector<float>(8, 1.0f));
    auto wrong_tag = good;
    wrong_tag[0] = 'X';
    const std::vector<std::uint8_t> short_by_one(good.begin(), good.end() - 1);
    auto longer = good;
    longer.resize(good.size() + 3, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* message;
    };
    // The bad sizes come with a header and no data, yet must be refused for their size, which
    // fixes the order: size before length. 65536x65536 is the case whose product wraps to 0 in 32
    // bits, and the largest sides still fit a signed 64-bit product.
    const std::vector<Case> cases = {
        {"empty", {}, ".flo file ends inside its 12-byte header (0 bytes)"},
        {"short header", {'P', 'I', 'E', 'H', 1, 0, 0}, ".flo file ends inside its 12-byte header (7 bytes)"},
        {"wrong tag", wrong_tag, "is not a .flo file (no PIEH tag)"},
        {"big-endian tag", {'H', 'E', 'I', 'P', 0, 0, 0, 1, 0, 0, 0, 1}, "is not a .flo file"},
        {"zero width", flo_bytes(0, 2, {}), ".flo size 0x2 is not positive"},
        {"negative height", flo_bytes(2, -1, {}), ".flo size 2x-1 is not positive"},
        {"above the cap",
         flo_bytes(65536, 65536, {}),
         ".flo size 65536x65536 is above the limit of 67108864 pixels"},
        {"largest width times largest height", flo_bytes(INT32_MAX, INT32_MAX, {}), "is above the limit"},
        {"one byte short", short_by_one, ".flo file ends early: 43 of 44 bytes"},
        {"header only", flo_bytes(2, 2, {}), ".flo file ends early: 12 of 44 bytes"},
        {"trailing bytes", longer, ".flo file has 3 bytes after its 2x2 field"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir / "bad.flo", c.file);
        const std::string message = error_of([&] { read_flo(dir / "bad.flo"); });
        // A search from position 0 that returns 0 means the message begins with the path; the
        // reason may then stand anywhere after it.
        EXPECT_EQ(message.rfind((dir / "bad.flo").string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    EXPECT_EQ(error_of([&] { read_flo(dir / "none.flo"); }),
              (dir / "none.flo").string() + ": does not exist");
}

TEST(FloFile, RefusesToWriteWhatIsNotAField) {
    ScratchDir dir;
    const std::vector<float> values(4, 0.0f);
    const auto path = dir / "out.flo";
    EXPECT_NE(error_of([&] {
                  write_flo(path, 0, 2, values.data(), values.data());
              }).find("cannot write a 0x2 flow field"),
              std::string::npos);
    EXPECT_NE(
        error_of([&] { write_flo(path, 2, 2, nullptr, values.data()); }).find("without its u and v values"),
        std::string::npos);
    // The vectors differ in length, 4 values against 1, while the size asks for 4. Only the
    // FlowField overload can notice this, as the pointer form is given no lengths.
    FlowField uneven;
    uneven.width = 2;
    uneven.height = 2;
    uneven.u = values;
    uneven.v = {1.0f};
    EXPECT_NE(error_of([&] { write_flo(path, uneven); }).find("do not hold width x height values"),
              std::string::npos);
    // None of the refused writes may leave an entry behind, neither an empty output nor a partial
    // one.
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
} // namespace dravix::media
