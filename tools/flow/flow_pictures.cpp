/*
 * Draws one frame's flow as RGB, working out scale and pixels on first request and keeping both.
 * colour() calls scale() itself, so either may be asked for first.
 */
#include "flow_pictures.h"

#include <dravix/media/flow_colour.h>

namespace dravix::flow {

// Only the image pointers are copied, so the pixels behind them must outlive this object.
FlowPictures::FlowPictures(const FlowImages& images, std::optional<float> max_flow)
    : images_(images), scale_(max_flow) {}

float FlowPictures::scale() {
    if (!scale_) {
        scale_ = media::robust_max_radius(images_.get<ImageId::horzflow>(),
                                          images_.get<ImageId::vertflow>(),
                                          images_.get<ImageId::validdatamask>(),
                                          images_.width,
                                          images_.height);
    }
    return *scale_;
}

const std::vector<std::uint8_t>& FlowPictures::colour() {
    if (colour_.empty()) {
        // Widened before multiplying, so the product is not formed in 32 bits; 1920 x 1080 needs
        // 6220800 bytes.
        colour_.resize(static_cast<std::size_t>(images_.width) * static_cast<std::size_t>(images_.height) *
                       3);
        media::colour_code_flow(images_.get<ImageId::horzflow>(),
                                images_.get<ImageId::vertflow>(),
                                images_.get<ImageId::validdatamask>(),
                                images_.width,
                                images_.height,
                                scale(),
                                colour_.data());
    }
    return colour_;
}

} // namespace dravix::flow
