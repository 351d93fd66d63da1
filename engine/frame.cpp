#include <dravix/frame.h>

namespace dravix {

FrameDescriptor
describe_frame(std::int32_t width, std::int32_t height, std::int64_t row_stride, const std::uint8_t* pixels) {
    FrameDescriptor frame;
    frame.width = width;
    frame.height = height;
    frame.row_stride = row_stride;
    // A stride or height that makes the block overflow gives a size the engine refuses.
    frame.total_size =
        height > 0 && row_stride > 0 && row_stride <= INT64_MAX / height ? row_stride * height : 0;
    frame.pixels = pixels;
    return frame;
}

} // namespace dravix
