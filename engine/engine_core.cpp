// EngineCore construction, configuration and buffer lifetime.
#include "engine_core.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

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

EngineCore::EngineCore() = default;

EngineCore::~EngineCore() {
    release_buffers();
}

int EngineCore::allocated_image_count() const {
    const Image16s* const images16[] = {
        &gray16s_,       &prevtimesmooth_, &spacesmooth_,      &timesmooth_,       &horzderiv_,
        &vertderiv_,     &timederiv_,      &squaredhorzderiv_, &squaredvertderiv_, &horzvertderiv_,
        &horztimederiv_, &verttimederiv_,  &squaredgradient_,  &squaredtimederiv_, &scaledsquaredtimederiv_,
        &flowmagmargin_, &framering_[0],   &framering_[1],     &framering_[2],     &framering_[3],
        &framering_[4]};
    const Image8u* const images8[] = {&gradmask_, &timederivmask_, &validdatamask_};
    const Image32f* const images32[] = {
        &horzflow_, &vertflow_, &squaredhorzflow_, &squaredvertflow_, &flowmagnitude_};
    int count = 0;
    for (const Image16s* image : images16) {
        count += image->allocated() ? 1 : 0;
    }
    for (const Image8u* image : images8) {
        count += image->allocated() ? 1 : 0;
    }
    for (const Image32f* image : images32) {
        count += image->allocated() ? 1 : 0;
    }
    return count;
}

bool EngineCore::configure(std::int32_t columns,
                           std::int32_t lines,
                           std::int32_t border_mode,
                           std::int32_t border_sides,
                           std::int32_t border_value,
                           std::int32_t timederivative_code,
                           std::int32_t computation_flags) {
    // Every image uses the replicate border, the only mode the image layer offers; the component
    // always asks for it on all sides.
    (void)border_mode;
    (void)border_sides;
    (void)border_value;
    release_buffers();
    // A new configuration accumulates sums only once a statistic asks for them again.
    frame_sums_.forget_asks();

    timederivative_code_ = timederivative_code;
    computation_flags_ = close_computation_flags(computation_flags);
    columns_ = columns;
    lines_ = lines;
    framecount_ = 0;
    newweight_ = weight_of(static_cast<double>(timesmoothdecay));
    oldweight_ = weight_of(1.0 - static_cast<double>(timesmoothdecay));

    if (!allocate_images() || !fast_rows_.allocate(columns_)) {
        release_buffers();
        return false;
    }
    configured_ = true;
    resolve_fast_options();
    return true;
}

bool EngineCore::allocate_images() {
    const std::int32_t w = columns_;
    const std::int32_t h = lines_;
    // Each image starts five cache lines further into its page than the one before (modulo the page):
    // the pipeline writes the same row of every image at once, and equal offsets would put all those
    // rows in the same cache sets.
    std::size_t k = 0;
    const auto next_offset = [&k]() { return (k++ * 5 % 64) * 64; };
    const auto allocate = [&](auto& image) { return image.allocate(w, h, next_offset()); };
    if (!(allocate(horzflow_) && allocate(vertflow_) && allocate(squaredhorzflow_) &&
          allocate(squaredvertflow_) && allocate(flowmagnitude_))) {
        return false;
    }
    if (timederivative_code_ == TIMEDERIV_RECURSIVE) {
        if (!allocate(prevtimesmooth_)) {
            return false;
        }
    } else if (timederivative_code_ == TIMEDERIV_BATCH) {
        for (Image16s& slot : framering_) {
            if (!allocate(slot)) {
                return false;
            }
        }
    }
    return allocate(gray16s_) && allocate(spacesmooth_) && allocate(timesmooth_) && allocate(horzderiv_) &&
           allocate(vertderiv_) && allocate(timederiv_) && allocate(squaredtimederiv_) &&
           allocate(squaredhorzderiv_) && allocate(squaredvertderiv_) && allocate(horzvertderiv_) &&
           allocate(horztimederiv_) && allocate(verttimederiv_) && allocate(squaredgradient_) &&
           allocate(scaledsquaredtimederiv_) && allocate(flowmagmargin_) && allocate(gradmask_) &&
           allocate(timederivmask_) && allocate(validdatamask_);
}

void EngineCore::release_buffers() {
    // The order of allocation. The temporal images go by the stored code, but a failed configure may
    // have left either kind, so both are released.
    horzflow_.release();
    vertflow_.release();
    squaredhorzflow_.release();
    squaredvertflow_.release();
    flowmagnitude_.release();
    prevtimesmooth_.release();
    for (Image16s& slot : framering_) {
        slot.release();
    }
    gray16s_.release();
    spacesmooth_.release();
    timesmooth_.release();
    horzderiv_.release();
    vertderiv_.release();
    timederiv_.release();
    squaredtimederiv_.release();
    squaredhorzderiv_.release();
    squaredvertderiv_.release();
    horzvertderiv_.release();
    horztimederiv_.release();
    verttimederiv_.release();
    squaredgradient_.release();
    scaledsquaredtimederiv_.release();
    flowmagmargin_.release();
    gradmask_.release();
    timederivmask_.release();
    validdatamask_.release();
    fast_rows_.release();
    frame_sums_.forget_all();
    configured_ = false;
}

namespace {

template <typename T>
bool names(ImageView<const T> view, const Image<T>& image) {
    return view.data != nullptr && view.data == image.data() && view.width == image.width() &&
           view.height == image.height();
}

// The image of `images` that `view` shows, writable, after forgetting its sums; empty when none.
template <typename T, std::size_t N>
ImageView<T> writable_of(ImageView<const T> view,
                         const std::pair<Image<T>*, std::optional<fast::Summed>> (&images)[N],
                         fast::FrameSums& sums) {
    for (const auto& [image, summed] : images) {
        if (names(view, *image)) {
            if (summed) {
                sums.forget(*summed);
            }
            return image->view();
        }
    }
    return {};
}

} // namespace

namespace {
template <typename T>
ImageBlock block_of(const Image<T>& image) {
    return {image.width(), image.height(), image.data()};
}
} // namespace

ImageBlock EngineCore::image_block(ImageId id) const {
    switch (id) {
    case ImageId::horzflow:
        return block_of(horzflow_);
    case ImageId::vertflow:
        return block_of(vertflow_);
    case ImageId::squaredhorzflow:
        return block_of(squaredhorzflow_);
    case ImageId::squaredvertflow:
        return block_of(squaredvertflow_);
    case ImageId::flowmagnitude:
        return block_of(flowmagnitude_);
    case ImageId::prevtimesmooth:
        return block_of(prevtimesmooth_);
    case ImageId::framering0:
        return block_of(framering_[0]);
    case ImageId::framering1:
        return block_of(framering_[1]);
    case ImageId::framering2:
        return block_of(framering_[2]);
    case ImageId::framering3:
        return block_of(framering_[3]);
    case ImageId::framering4:
        return block_of(framering_[4]);
    case ImageId::gray16s:
        return block_of(gray16s_);
    case ImageId::spacesmooth:
        return block_of(spacesmooth_);
    case ImageId::timesmooth:
        return block_of(timesmooth_);
    case ImageId::horzderiv:
        return block_of(horzderiv_);
    case ImageId::vertderiv:
        return block_of(vertderiv_);
    case ImageId::timederiv:
        return block_of(timederiv_);
    case ImageId::squaredtimederiv:
        return block_of(squaredtimederiv_);
    case ImageId::squaredhorzderiv:
        return block_of(squaredhorzderiv_);
    case ImageId::squaredvertderiv:
        return block_of(squaredvertderiv_);
    case ImageId::horzvertderiv:
        return block_of(horzvertderiv_);
    case ImageId::horztimederiv:
        return block_of(horztimederiv_);
    case ImageId::verttimederiv:
        return block_of(verttimederiv_);
    case ImageId::squaredgradient:
        return block_of(squaredgradient_);
    case ImageId::scaledsquaredtimederiv:
        return block_of(scaledsquaredtimederiv_);
    case ImageId::flowmagmargin:
        return block_of(flowmagmargin_);
    case ImageId::gradmask:
        return block_of(gradmask_);
    case ImageId::timederivmask:
        return block_of(timederivmask_);
    case ImageId::validdatamask:
        return block_of(validdatamask_);
    }
    return {};
}

ImageView<std::uint8_t> EngineCore::writable(ImageView<const std::uint8_t> image) {
    const std::pair<Image8u*, std::optional<fast::Summed>> images[] = {
        {&validdatamask_, fast::Summed::validdatamask}};
    return writable_of(image, images, frame_sums_);
}

ImageView<std::int16_t> EngineCore::writable(ImageView<const std::int16_t> image) {
    const std::pair<Image16s*, std::optional<fast::Summed>> images[] = {
        {&timederiv_, std::nullopt},
        {&spacesmooth_, std::nullopt},
        {&timesmooth_, std::nullopt},
        {&horzderiv_, std::nullopt},
        {&vertderiv_, std::nullopt},
        {&squaredgradient_, std::nullopt},
        {&squaredtimederiv_, fast::Summed::squaredtimederiv},
        {&squaredhorzderiv_, fast::Summed::squaredhorzderiv},
        {&squaredvertderiv_, fast::Summed::squaredvertderiv},
        {&horzvertderiv_, fast::Summed::horzvertderiv},
        {&horztimederiv_, fast::Summed::horztimederiv},
        {&verttimederiv_, fast::Summed::verttimederiv}};
    return writable_of(image, images, frame_sums_);
}

ImageView<float> EngineCore::writable(ImageView<const float> image) {
    const std::pair<Image32f*, std::optional<fast::Summed>> images[] = {
        {&horzflow_, fast::Summed::horzflow},
        {&vertflow_, fast::Summed::vertflow},
        {&flowmagnitude_, fast::Summed::flowmagnitude}};
    return writable_of(image, images, frame_sums_);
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

} // namespace dravix
