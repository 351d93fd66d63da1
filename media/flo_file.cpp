/*
 * Reads and writes .flo files: a 12-byte header, then u and v interleaved pixel by pixel, row
 * after row. Reading loads the bytes under a cap and leaves the checks to the decoder. Writing
 * checks its input before the output is opened, then sends the header and one encoded row at a
 * time, and commits last.
 */
#include "dravix/media/error.h"
#include "dravix/media/flo_file.h"
#include "file_bytes.h"
#include "flo_decoder.h"
#include "output_file.h"
#include "picture_checks.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dravix::media {
namespace detail {
namespace {

// The counterpart of the decoder's load_le32: shifts give the same low-byte-first order on any
// host.
void store_le32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace
} // namespace detail

FlowField read_flo(const std::filesystem::path& path) {
    // The longest acceptable file: anything longer is refused before it is read whole.
    constexpr std::uint64_t limit =
        detail::flo_header_bytes + static_cast<std::uint64_t>(max_frame_pixels) * 8;
    // The cap uses the decoder's own length formula at the largest pixel count, so a file the
    // decoder would accept is not refused here.
    const std::vector<std::uint8_t> bytes = detail::read_file_bytes(path, limit);
    return detail::decode_flo(bytes.data(), bytes.size(), path.string());
}

void write_flo(const std::filesystem::path& path,
               std::int32_t width,
               std::int32_t height,
               const float* u,
               const float* v) {
    const std::string name = path.string();
    detail::check_picture_size(name, "flow field", width, height);
    if (u == nullptr || v == nullptr) {
        throw Error(name + ": cannot write a flow field without its u and v values");
    }
    static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559, ".flo stores IEEE floats");
    detail::OutputFile file(path);
    std::uint8_t header[detail::flo_header_bytes];
    detail::store_le32(header, detail::flo_tag_bits);
    detail::store_le32(header + 4, static_cast<std::uint32_t>(width));
    detail::store_le32(header + 8, static_cast<std::uint32_t>(height));
    file.write(header, sizeof header);
    const auto row_values = static_cast<std::size_t>(width);
    // One row buffer is reused for the whole field, so a field 640 wide needs only 5120 bytes of
    // it.
    std::vector<std::uint8_t> row(row_values * 8);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * row_values;
        for (std::size_t x = 0; x < row_values; ++x) {
            // The float's bits are copied unchanged, so NaN and the large values that mark unknown
            // flow are stored as they are.
            detail::store_le32(row.data() + 8 * x, std::bit_cast<std::uint32_t>(u[start + x]));
            detail::store_le32(row.data() + 8 * x + 4, std::bit_cast<std::uint32_t>(v[start + x]));
        }
        file.write(row.data(), row.size());
    }
    // Reached only when every row has been written; an exception on the way skips it.
    file.commit();
}

void write_flo(const std::filesystem::path& path, const FlowField& flow) {
    // A negative side cast to unsigned would give a huge count, so sizes that are not positive
    // count as 0. An empty field then passes this test and goes to the overload above with its
    // sizes as given.
    const std::uint64_t count =
        flow.width > 0 && flow.height > 0
            ? static_cast<std::uint64_t>(flow.width) * static_cast<std::uint64_t>(flow.height)
            : 0;
    if (flow.u.size() != count || flow.v.size() != count) {
        throw Error(path.string() +
                    ": cannot write a flow field whose u and v do not hold width x height values");
    }
    write_flo(path, flow.width, flow.height, flow.u.data(), flow.v.data());
}

} // namespace dravix::media
