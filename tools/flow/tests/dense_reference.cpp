#include "dense_reference.h"

#include <dravix/dense_flow.h>

#include <stdexcept>

namespace dravix::flow::testing {
namespace {

std::vector<float> copy_of(ImageView<const float> image) {
    return std::vector<float>(image.data, image.data + image.pixel_count());
}

double mean_of(const std::vector<float>& values) {
    double sum = 0.0;
    for (const float value : values) {
        sum += static_cast<double>(value);
    }
    return sum / static_cast<double>(values.size());
}

} // namespace

std::vector<std::optional<DenseReference>>
dense_reference_run(const std::vector<Picture>& frames, std::int32_t width, std::int32_t height) {
    DenseFlow flow;
    std::vector<std::optional<DenseReference>> results;
    for (const Picture& frame : frames) {
        if (!flow.push(describe_frame(width, height, width, frame.data()))) {
            throw std::runtime_error(flow.error());
        }
        if (!flow.has_flow()) {
            results.emplace_back();
            continue;
        }
        DenseReference r;
        r.u = copy_of(flow.u());
        r.v = copy_of(flow.v());
        r.confidence = copy_of(flow.confidence());
        r.mean = {mean_of(r.u), mean_of(r.v)};
        r.singular = !flow.fit_affine(r.affine);
        results.emplace_back(std::move(r));
    }
    return results;
}

std::vector<std::string> dense_record_columns() {
    return {"dense_mean_u",
            "dense_mean_v",
            "dense_affine_p1",
            "dense_affine_p2",
            "dense_affine_p3",
            "dense_affine_p4",
            "dense_affine_p5",
            "dense_affine_p6",
            "dense_affine_singular"};
}

} // namespace dravix::flow::testing
