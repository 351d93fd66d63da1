/*
 * Turns the bytes of a .flo file into separate u and v planes. The checks run in an order where
 * each one makes the next step sound: the length before the header is read, positive sides before
 * they are multiplied, and the pixel cap and exact length before memory is reserved for the
 * planes.
 */
#include "flo_decoder.h"

#include "dravix/media/error.h"

#include <bit>
#include <string>

namespace dravix::media::detail {
namespace {

// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of p matters: 80 02 00 00 in hex gives 640.
std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

FlowField decode_flo(const std::uint8_t* data, std::size_t size, const std::string& name) {
    const auto fail = [&name](const std::string& what) { throw Error(name + ": " + what); };
    if (size < flo_header_bytes) {
        fail(".flo file ends inside its 12-byte header (" + std::to_string(size) + " bytes)");
    }
    if (load_le32(data) != flo_tag_bits) {
        fail("is not a .flo file (no PIEH tag)");
    }
    // A stored side with its top bit set turns negative here and is refused below.
    const auto width = static_cast<std::int32_t>(load_le32(data + 4));
    const auto height = static_cast<std::int32_t>(load_le32(data + 8));
    if (width <= 0 || height <= 0) {
        fail(".flo size " + std::to_string(width) + "x" + std::to_string(height) + " is not positive");
    }
    // Two positive 32-bit sides multiply to less than 2^62, so the product cannot overflow.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > static_cast<std::uint64_t>(max_frame_pixels)) {
        fail(".flo size " + std::to_string(width) + "x" + std::to_string(height) + " is above the limit of " +
             std::to_string(max_frame_pixels) + " pixels");
    }
    // Each pixel takes two 4-byte floats: a 2x3 field needs 12 + 48 = 60 bytes.
    const std::uint64_t expected = flo_header_bytes + pixels * 8;
    if (size < expected) {
        fail(".flo file ends early: " + std::to_string(size) + " of " + std::to_string(expected) + " bytes");
    }
    if (size > expected) {
        fail(".flo file has " + std::to_string(size - expected) + " bytes after its " +
             std::to_string(width) + "x" + std::to_string(height) + " field");
    }
    FlowField flow;
    flow.width = width;
    flow.height = height;
    flow.u.resize(static_cast<std::size_t>(pixels));
    flow.v.resize(static_cast<std::size_t>(pixels));
    const std::uint8_t* values = data + flo_header_bytes;
    for (std::size_t i = 0; i < flow.u.size(); ++i) {
        flow.u[i] = std::bit_cast<float>(load_le32(values + 8 * i));
        flow.v[i] = std::bit_cast<float>(load_le32(values + 8 * i + 4));
    }
    return flow;
}

} // namespace dravix::media::detail
