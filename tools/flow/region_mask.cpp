#include "region_mask.h"

#include <dravix/media/error.h>
#include <dravix/media/sources.h>

#include <algorithm>

namespace dravix::flow {
namespace {

template <typename T>
void clear_outside(ImageView<T> image, const std::vector<std::uint8_t>& inside) {
    if (image.empty() || image.pixel_count() != inside.size()) {
        return;
    }
    T* data = image.data;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == 0) {
            data[i] = T{};
        }
    }
}

} // namespace

RegionMask::RegionMask(const std::string& path, std::int32_t width, std::int32_t height)
    : width_(width), height_(height) {
    media::GrayFrame frame;
    try {
        frame = media::read_gray_image(path);
    } catch (const media::Error& e) {
        throw media::Error(std::string("--mask: ") + e.what());
    }
    if (frame.width != width || frame.height != height) {
        throw media::Error("--mask " + path + ": the picture is " + std::to_string(frame.width) + "x" +
                           std::to_string(frame.height) + ", the frames " + std::to_string(width) + "x" +
                           std::to_string(height));
    }
    picture_.resize(frame.pixels.size());
    std::transform(frame.pixels.begin(), frame.pixels.end(), picture_.begin(), [](std::uint8_t p) {
        return static_cast<std::uint8_t>(p != 0 ? 1 : 0);
    });
}

const std::vector<std::uint8_t>& RegionMask::inside(std::int32_t engine_width) {
    if (engine_width != inside_width_) {
        inside_.assign(static_cast<std::size_t>(engine_width) * static_cast<std::size_t>(height_), 0);
        for (std::int32_t y = 0; y < height_; ++y) {
            for (std::int32_t x = 0; x < engine_width; ++x) {
                const std::int32_t from = std::min(x, width_ - 1);
                inside_[static_cast<std::size_t>(y) * static_cast<std::size_t>(engine_width) +
                        static_cast<std::size_t>(x)] =
                    picture_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(from)];
            }
        }
        inside_width_ = engine_width;
    }
    return inside_;
}

void RegionMask::apply(FlowEngine& engine) {
    const std::vector<std::uint8_t>& region = inside(engine.validdatamask().width);
    clear_outside(engine.writable(engine.validdatamask()), region);
    clear_outside(engine.writable(engine.horzflow()), region);
    clear_outside(engine.writable(engine.vertflow()), region);
    clear_outside(engine.writable(engine.flowmagnitude()), region);
    clear_outside(engine.writable(engine.squaredtimederiv()), region);
    clear_outside(engine.writable(engine.squaredhorzderiv()), region);
    clear_outside(engine.writable(engine.squaredvertderiv()), region);
    clear_outside(engine.writable(engine.horzvertderiv()), region);
    clear_outside(engine.writable(engine.horztimederiv()), region);
    clear_outside(engine.writable(engine.verttimederiv()), region);
}

} // namespace dravix::flow
