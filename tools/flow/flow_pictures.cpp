#include "flow_pictures.h"

#include <dravix/media/flow_colour.h>

namespace dravix::flow {

FlowPictures::FlowPictures(EngineRun& run, std::optional<float> max_flow) : run_(run), fixed_(max_flow) {}

void FlowPictures::next_frame() {
    scale_.reset();
    coloured_ = false;
}

float FlowPictures::scale() {
    if (!scale_) {
        scale_ = fixed_ ? *fixed_
                        : media::robust_max_radius(run_.horzflow().data,
                                                   run_.vertflow().data,
                                                   run_.validdatamask().data,
                                                   run_.width(),
                                                   run_.height());
    }
    return *scale_;
}

const std::vector<std::uint8_t>& FlowPictures::colour() {
    if (!coloured_) {
        colour_.resize(static_cast<std::size_t>(run_.width()) * static_cast<std::size_t>(run_.height()) * 3);
        const float radius = scale();
        media::colour_code_flow(run_.horzflow().data,
                                run_.vertflow().data,
                                run_.validdatamask().data,
                                run_.width(),
                                run_.height(),
                                radius,
                                colour_.data());
        coloured_ = true;
    }
    return colour_;
}

} // namespace dravix::flow
