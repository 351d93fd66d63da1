/*
 * Feeds frames one by one to a dense flow estimator and reduces the latest flow to a mean vector
 * and an affine fit. A refusal, at sizing or at a push, becomes a media::Error carrying the
 * estimator's own text.
 */
#include "dense_run.h"

#include <dravix/frame.h>
#include <dravix/media/error.h>

#include <string>

namespace dravix::flow {

DenseRun::DenseRun(std::int32_t width, std::int32_t height, std::int32_t threads)
    : width_(width), height_(height) {
    DenseFlowOptions options;
    options.threads = threads;
    if (!flow_.configure(width, height, options)) {
        throw media::Error("the dense flow cannot take frames of " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels: " + flow_.error());
    }
}

void DenseRun::process(const media::GrayFrame& frame) {
    // The sources hand out frames of one size only: the frame cannot be refused.
    if (!flow_.push(describe_frame(width_, height_, width_, frame.pixels.data()))) {
        throw media::Error(std::string("the dense flow refused frame ") + std::to_string(frame.index) + ": " +
                           flow_.error());
    }
}

std::optional<DenseMeasure> DenseRun::measure() {
    if (!flow_.has_flow()) {
        return std::nullopt;
    }
    DenseMeasure m;
    m.mean = {dense_mean(flow_.u()), dense_mean(flow_.v())};
    // A failed fit is recorded as a flag, not thrown, so the frame still yields its mean.
    m.singular = !flow_.fit_affine(m.affine);
    return m;
}

double dense_mean(ImageView<const float> image) {
    double sum = 0.0;
    const std::size_t count = image.pixel_count();
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(image.data[i]);
    }
    // An empty image gives 0 here; dividing would be 0.0 / 0.0, a NaN.
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

} // namespace dravix::flow
