#include "dravix/media/png_writer.h"

#include "dravix/media/error.h"
#include "dravix/media/frame_source.h"
#include "output_file.h"
#include "picture_checks.h"
#include "scaled_gray.h"

#include <spng.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

int write_to_file(spng_ctx*, void* user, void* data, std::size_t length) {
    return static_cast<detail::OutputFile*>(user)->try_write(data, length) ? 0 : SPNG_IO_ERROR;
}

} // namespace

void write_png(const std::filesystem::path& path,
               std::int32_t width,
               std::int32_t height,
               int channels,
               const std::uint8_t* data,
               std::ptrdiff_t row_stride) {
    const std::string name = path.string();
    detail::check_picture_size(name, "picture", width, height);
    detail::check_picture_rows(name, "PNG", width, channels, data, row_stride);
    const std::ptrdiff_t row_bytes = std::ptrdiff_t{width} * channels;

    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        throw Error(name + ": out of memory for a PNG encoder");
    }
    detail::OutputFile file(path);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    const auto failed = [&](int code, const char* what) {
        if (code == SPNG_IO_ERROR) {
            file.fail("cannot be written");
        }
        file.fail(std::string(what) + " (" + spng_strerror(code) + ")");
    };
    // Pictures of flow are written a frame at a time: zlib level 3 with the "sub" filter on every row
    // writes a full-HD picture about five times as fast as libspng's defaults, in files about a
    // quarter larger.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 3);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    if (const int code = spng_set_png_stream(ctx.get(), write_to_file, &file)) {
        failed(code, "cannot start the PNG encoder");
    }
    if (const int code = spng_set_ihdr(ctx.get(), &ihdr)) {
        failed(code, "cannot start the PNG encoder");
    }
    // Rows go in one at a time, so that any stride works without a copy of the picture.
    if (const int code = spng_encode_image(
            ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
        failed(code, "cannot start the PNG encoder");
    }
    for (std::int32_t y = 0; y < height; ++y) {
        const int code = spng_encode_row(
            ctx.get(), data + std::ptrdiff_t{y} * row_stride, static_cast<std::size_t>(row_bytes));
        // The last row finishes the image: libspng says so with SPNG_EOI.
        if (code != 0 && !(code == SPNG_EOI && y == height - 1)) {
            failed(code, "cannot be encoded as PNG");
        }
    }
    file.commit();
}

void write_scaled_gray_png(const std::filesystem::path& path,
                           std::int32_t width,
                           std::int32_t height,
                           const float* values,
                           float max_value) {
    const std::string name = path.string();
    const std::vector<std::uint8_t> gray = detail::scaled_gray(name, width, height, values, max_value);
    write_png(path, width, height, 1, gray.data(), width);
}

} // namespace dravix::media
