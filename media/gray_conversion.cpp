#include "gray_conversion.h"

#include "gray_rules.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cstring>

namespace dravix::media::detail {
namespace {

// The deprecated "J" formats are how some decoders (Motion JPEG) still say "full range"; swscale
// wants the plain format and the range stated apart.
AVPixelFormat without_range(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// How a decoded format becomes gray: its luma (YUV and gray formats) or its colours (RGB and palette
// formats).
struct GrayPath {
    bool through_rgb = false;
    // For the luma path: whether the source's samples already span the full range.
    bool full_range = false;
    // Whether the luma is plane 0 with one 8-bit sample a byte, which a table maps directly.
    bool plain_luma = false;
};

GrayPath gray_path(AVPixelFormat format, AVColorRange range) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    GrayPath path;
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0) {
        path.through_rgb = true;
        return path;
    }
    const int alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? 1 : 0;
    const bool gray = desc->nb_components - alpha == 1;
    // Gray video is full range unless it says otherwise; YUV is limited range unless it says otherwise.
    path.full_range =
        gray ? range != AVCOL_RANGE_MPEG : range == AVCOL_RANGE_JPEG || without_range(format) != format;
    const AVComponentDescriptor& luma = desc->comp[0];
    path.plain_luma = (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) == 0 &&
                      luma.plane == 0 && luma.step == 1 && luma.offset == 0 && luma.shift == 0 &&
                      luma.depth == 8;
    return path;
}

// Limited-range luma (16 black, 235 white) to full range: round((y - 16) * 255 / 219), clamped.
struct RangeTable {
    std::array<std::uint8_t, 256> values{};
    RangeTable() {
        for (int y = 0; y < 256; ++y) {
            int gray = 0;
            if (y >= 235) {
                gray = 255;
            } else if (y > 16) {
                gray = ((y - 16) * 255 * 2 + 219) / (2 * 219);
            }
            values[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(gray);
        }
    }
};

} // namespace

// By gray_path's rule.
std::string GrayConverter::convert(const AVFrame& frame,
                                   std::int32_t frame_width,
                                   std::int32_t frame_height,
                                   std::vector<std::uint8_t>& pixels) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const GrayPath path = gray_path(format, frame.color_range);
    const auto width = static_cast<std::size_t>(frame_width);
    const auto height = static_cast<std::size_t>(frame_height);
    pixels.resize(width * height);
    if (path.plain_luma) {
        // The luma plane as it is, or through the range table: no need for swscale.
        static const RangeTable expand;
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
            std::uint8_t* gray = pixels.data() + y * width;
            if (path.full_range) {
                std::memcpy(gray, row, width);
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    gray[x] = expand.values[row[x]];
                }
            }
        }
        return {};
    }
    const AVPixelFormat target = path.through_rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
    const AVPixelFormat source = without_range(format);
    if (!prepare_scaler(source, target, path.through_rgb, path.full_range, frame_width, frame_height)) {
        const char* name = av_get_pix_fmt_name(source);
        return std::string("has a pixel format (") + (name != nullptr ? name : "unknown") +
               ") that cannot be converted to gray";
    }
    // swscale writes whole aligned blocks fastest: rows of a multiple of 32 bytes.
    const std::size_t row_bytes = path.through_rgb ? width * 3 : width;
    const std::size_t stride = (row_bytes + 31) & ~std::size_t{31};
    const bool direct = !path.through_rgb && stride == row_bytes;
    if (!direct) {
        scratch_.resize(stride * height + 32);
    }
    std::uint8_t* destination = direct ? pixels.data() : scratch_.data();
    std::uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    const int rows = sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame_height, planes, strides);
    if (rows != frame_height) {
        return "cannot be converted to gray";
    }
    if (direct) {
        return {};
    }
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = scratch_.data() + y * stride;
        std::uint8_t* gray = pixels.data() + y * width;
        if (path.through_rgb) {
            for (std::size_t x = 0; x < width; ++x) {
                gray[x] = detail::luma(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            }
        } else {
            std::memcpy(gray, row, width);
        }
    }
    return {};
}

bool GrayConverter::prepare_scaler(AVPixelFormat format,
                                   AVPixelFormat target,
                                   bool through_rgb,
                                   bool full_range,
                                   std::int32_t width,
                                   std::int32_t height) {
    if (scaler_ && format == scaler_format_ && full_range == scaler_full_range_) {
        return true;
    }
    scaler_.reset(sws_getContext(width,
                                 height,
                                 format,
                                 width,
                                 height,
                                 target,
                                 SWS_BILINEAR | SWS_ACCURATE_RND,
                                 nullptr,
                                 nullptr,
                                 nullptr));
    if (!scaler_) {
        return false;
    }
    if (!through_rgb) {
        // Luma to full range: 16..235 becomes 0..255 for limited-range sources.
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(
            scaler_.get(), coefficients, full_range ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    scaler_format_ = format;
    scaler_full_range_ = full_range;
    return true;
}

} // namespace dravix::media::detail
