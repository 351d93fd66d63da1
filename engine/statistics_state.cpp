// The statistics' state: the one routine that is not a template of its header.
#include "statistics_state.h"

#include "imaging/imaging.h"

namespace dravix {

double StatisticsState::sum_of_squares(ImageStore& images, ImageView<const float> flow, ImageId square) {
    // On the frames' path the squares were summed as the frame made the flow, and the scratch image
    // is not written; the pass squares the image into it first.
    imaging::MomentState state;
    if (!take_frame_sums(images, flow, square, 0, &state)) {
        const ImageBlock block = images.block(square);
        const ImageView<float> scratch{
            block.width, block.height, static_cast<float*>(const_cast<void*>(block.data))};
        imaging::square(flow, scratch);
        imaging::moments(ImageView<const float>(scratch), state, 0);
    }
    return imaging::spatial_moment(state, 0, 0);
}

} // namespace dravix
