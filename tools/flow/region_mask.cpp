/*
 * Turns a picture into one byte per pixel, then uses those bytes to zero the engine's images. The
 * constructor settles the size once; apply() visits the served images at compile time and has to
 * run again after each processed frame, before anything reads the statistics.
 */
#include "region_mask.h"

#include <dravix/media/error.h>
#include <dravix/media/sources.h>

#include <algorithm>
#include <utility>

namespace dravix::flow {
namespace {

template <typename T>
void clear_outside(ImageView<T> image, const std::vector<std::uint8_t>& inside) {
    // An image that is empty or of another size is left as it is, since the index i is shared by
    // both buffers.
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

// Every served image the statistics read (the image table's summed rows), cleared outside the region.
template <std::size_t... K>
void clear_summed_images(FlowEngine& engine,
                         const std::vector<std::uint8_t>& inside,
                         std::index_sequence<K...>) {
    (
        [&] {
            constexpr ImageId id = served_images[K];
            // Decided at compile time, so images that are not summed generate no call and keep
            // their values outside the region.
            if constexpr (info_of(id).summed) {
                clear_outside(engine.writable(engine.view<id>()), inside);
            }
        }(),
        ...);
}

} // namespace

RegionMask::RegionMask(const std::string& path, std::int32_t width, std::int32_t height) {
    media::GrayFrame frame;
    try {
        frame = media::read_gray_image(path);
    } catch (const media::Error& e) {
        // Rethrown with the option's name in front, so that the message tells which input was at
        // fault.
        throw media::Error(std::string("--mask: ") + e.what());
    }
    if (frame.width != width || frame.height != height) {
        throw media::Error("--mask " + path + ": the picture is " + std::to_string(frame.width) + "x" +
                           std::to_string(frame.height) + ", the frames " + std::to_string(width) + "x" +
                           std::to_string(height));
    }
    inside_.resize(frame.pixels.size());
    // Any non-zero grey counts as inside: 1 and 255 both become 1, with no threshold between them.
    std::transform(frame.pixels.begin(), frame.pixels.end(), inside_.begin(), [](std::uint8_t p) {
        return static_cast<std::uint8_t>(p != 0 ? 1 : 0);
    });
}

void RegionMask::apply(FlowEngine& engine) {
    clear_summed_images(engine, inside_, std::make_index_sequence<served_image_count>{});
}

} // namespace dravix::flow
