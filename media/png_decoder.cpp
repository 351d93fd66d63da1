/*
 * Turns PNG bytes held in memory into one 8-bit gray frame through libspng. The limits go into the
 * context before the bytes do, the header is read next, and its size is checked before the pixel
 * buffers are allocated. Colour type and bit depth then choose one of three decoded layouts, each
 * with its own way to gray. The caller's frame is assigned only after the last step that can
 * throw, so a failed decode leaves it as it was.
 */
#include "png_decoder.h"

#include "dravix/media/error.h"
#include "gray_rules.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <vector>

namespace dravix::media::detail {
namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Ancillary chunks (text, profiles) are kept in memory by libspng; these bounds keep a hostile file
// from claiming much of it.
constexpr std::size_t max_chunk_bytes = std::size_t{64} << 20;
constexpr std::size_t max_chunk_cache_bytes = std::size_t{128} << 20;

} // namespace

void decode_png(const std::uint8_t* data, std::size_t size, const std::string& name, GrayFrame& frame) {
    const auto fail = [&name](const std::string& what, int code) {
        throw Error(name + ": " + what + " (" + spng_strerror(code) + ")");
    };
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
    if (!ctx) {
        throw Error(name + ": out of memory for a PNG decoder");
    }
    // One side may be as long as the whole pixel budget, since a picture one pixel high can be
    // that wide. The product of the sides is checked separately below.
    constexpr auto max_side = static_cast<std::uint32_t>(max_frame_pixels);
    spng_set_image_limits(ctx.get(), max_side, max_side);
    spng_set_chunk_limits(ctx.get(), max_chunk_bytes, max_chunk_cache_bytes);
    if (const int code = spng_set_png_buffer(ctx.get(), data, size)) {
        fail("cannot be read as PNG", code);
    }
    spng_ihdr ihdr{};
    if (const int code = spng_get_ihdr(ctx.get(), &ihdr)) {
        fail("is not a valid PNG file", code);
    }
    // The product is taken in 64 bits: 65536x65536 is 2^32, which would wrap to 0 in 32 bits and
    // pass the limit.
    const std::uint64_t pixels = std::uint64_t{ihdr.width} * ihdr.height;
    if (pixels > static_cast<std::uint64_t>(max_frame_pixels)) {
        throw Error(name + ": PNG size " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
                    " is above the limit of " + std::to_string(max_frame_pixels) + " pixels");
    }

    // Low-depth gray is decoded straight to 8 bits; 16-bit images to 16 bits, so that the rounding to
    // 8 bits is ours; everything else to 8-bit RGB.
    int format = SPNG_FMT_RGB8;
    // Palette images of 8 bits or less are not grayscale by type, so they go to RGB8, as does
    // 8-bit gray with alpha. 16-bit gray takes the RGBA16 path.
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth <= 8) {
        format = SPNG_FMT_G8;
    } else if (ihdr.bit_depth == 16) {
        format = SPNG_FMT_RGBA16;
    }
    std::size_t decoded_size = 0;
    if (const int code = spng_decoded_image_size(ctx.get(), format, &decoded_size)) {
        fail("cannot be decoded", code);
    }
    std::vector<std::uint8_t> decoded(decoded_size);
    if (const int code = spng_decode_image(ctx.get(), decoded.data(), decoded.size(), format, 0)) {
        fail("cannot be decoded", code);
    }

    const auto count = static_cast<std::size_t>(pixels);
    std::vector<std::uint8_t> gray;
    if (format == SPNG_FMT_G8) {
        gray = std::move(decoded);
        // Holds the buffer to one byte per pixel, as the other two branches do.
        gray.resize(count);
    } else if (format == SPNG_FMT_RGB8) {
        gray.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            gray[i] = luma(decoded[3 * i], decoded[3 * i + 1], decoded[3 * i + 2]);
        }
    } else {
        // Host-endian 16-bit red, green, blue, alpha.
        gray.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t rgba[4];
            // Each pixel is four 2-byte samples, hence the step of 8. Copying them out avoids
            // reading 16-bit values through a byte pointer.
            std::memcpy(rgba, decoded.data() + 8 * i, sizeof rgba);
            gray[i] = luma(scale_to_8_bits(rgba[0], 65535),
                           scale_to_8_bits(rgba[1], 65535),
                           scale_to_8_bits(rgba[2], 65535));
        }
    }
    frame.width = static_cast<std::int32_t>(ihdr.width);
    frame.height = static_cast<std::int32_t>(ihdr.height);
    frame.pixels = std::move(gray);
}

} // namespace dravix::media::detail
