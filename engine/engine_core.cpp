// EngineCore configuration, buffer lifetime and writable views.
#include "engine_core.h"

#include <cmath>
#include <limits>

namespace dravix {

namespace {

// trunc(value x 65535) in double precision, clamped to the weight range first so that any float,
// NaN and infinities included, converts without undefined behaviour. NaN gives 0.
std::int32_t weight_of(double value) {
    const double scaled = value * 65535.0;
    if (!(scaled > 0.0)) {
        return 0;
    }
    if (scaled >= 65535.0) {
        return 65535;
    }
    return static_cast<std::int32_t>(scaled);
}

// The rows a descriptor states lie within the block it states: each row is at least `width` bytes
// apart from the next and `height` rows fit in `total_size`. Height is positive here.
bool frame_rows_fit(const FrameDescriptor& frame) {
    return frame.row_stride >= frame.width && frame.row_stride <= frame.total_size / frame.height;
}

} // namespace

std::int32_t next_framecount(std::int32_t n) {
    if (n == std::numeric_limits<std::int32_t>::max()) {
        return 8;
    }
    return n + 1;
}

bool EngineCore::configure(std::int32_t columns,
                           std::int32_t lines,
                           ComputationMode mode,
                           TemporalFilter filter) {
    release_buffers();
    // A new configuration accumulates sums only once a statistic asks for them again.
    statistics_.frame_sums().forget_asks();

    mode_ = mode;
    filter_ = filter;
    computation_flags_ = close_computation_flags(static_cast<std::int32_t>(mode));
    columns_ = columns;
    lines_ = lines;
    framecount_ = 0;
    newweight_ = weight_of(static_cast<double>(settings_.timesmoothdecay));
    oldweight_ = weight_of(1.0 - static_cast<double>(settings_.timesmoothdecay));

    if (!images_.allocate(columns_, lines_, filter_) || !fast_rows_.allocate(columns_)) {
        release_buffers();
        return false;
    }
    configured_ = true;
    resolve_fast_options();
    return true;
}

void EngineCore::release_buffers() {
    images_.release();
    fast_rows_.release();
    statistics_.frame_sums().forget_all();
    configured_ = false;
}

bool EngineCore::process_frame(const FrameDescriptor& frame) {
    if (!configured_ || frame.pixels == nullptr || frame.width != columns_ || frame.height != lines_ ||
        frame.channels != 1 || !frame_rows_fit(frame)) {
        return false;
    }
    if (pipeline_ == Pipeline::reference) {
        run_reference_pipeline(frame);
    } else {
        run_fast_pipeline(frame);
    }
    return true;
}

template <typename T>
ImageView<T> EngineCore::writable_image(ImageView<const T> view) {
    for (const ImageInfo& info : image_table) {
        if (images_.holds(view, info.id)) {
            statistics_.frame_sums().forget(info.id);
            return {view.width, view.height, const_cast<T*>(view.data)};
        }
    }
    return {};
}

ImageView<std::uint8_t> EngineCore::writable(ImageView<const std::uint8_t> image) {
    return writable_image(image);
}

ImageView<std::int16_t> EngineCore::writable(ImageView<const std::int16_t> image) {
    return writable_image(image);
}

ImageView<float> EngineCore::writable(ImageView<const float> image) {
    return writable_image(image);
}

} // namespace dravix
