/*
 * Carries frames and results between a script and one DenseFlow. The script writes gray pixels
 * through a view on a frame buffer, then compute() or push() hands the buffers to the flow, and
 * the readers return its images, digests, affine fit and colours. Images and pictures go out as
 * views on module memory, not copies, so a view must be read before the memory grows or the next
 * call rewrites it. A failed configuration leaves the buffers empty and makes compute() and push()
 * return false.
 */
#include "wasm_dense_flow.h"

#include "image_digest.h"

#include <dravix/frame.h>
#include <dravix/media/flow_colour.h>

#include <cmath>

namespace dravix::wasm {

namespace {

using emscripten::typed_memory_view;
using emscripten::val;

DenseFlowOptions options_of(std::int32_t finest_level,
                            std::int32_t patch_stride,
                            std::int32_t iterations,
                            std::int32_t smoothing) {
    DenseFlowOptions options;
    options.finest_level = finest_level;
    options.patch_stride = patch_stride;
    options.iterations = iterations;
    options.smoothing = smoothing;
    // threads stays 1: the module starts no thread, so the JavaScript options have none to choose.
    return options;
}

} // namespace

WasmDenseFlow::WasmDenseFlow(std::int32_t columns,
                             std::int32_t lines,
                             std::int32_t finest_level,
                             std::int32_t patch_stride,
                             std::int32_t iterations,
                             std::int32_t smoothing)
    : flow_(options_of(finest_level, patch_stride, iterations, smoothing)), columns_(columns), lines_(lines) {
    configured_ = flow_.configure(columns, lines);
    if (configured_) {
        for (std::vector<std::uint8_t>& frame : frames_) {
            frame.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines));
        }
        // Its size also serves flow_colours() as the pixel count, so it must stay at columns x
        // lines.
        valid_.assign(frames_[0].size(), 255);
    }
}

val WasmDenseFlow::frame_buffer(std::int32_t which) {
    // Anything but 1 selects buffer 0, so the index cannot leave the array.
    std::vector<std::uint8_t>& frame = frames_[which == 1 ? 1 : 0];
    return val(typed_memory_view(frame.size(), frame.data()));
}

bool WasmDenseFlow::compute() {
    // The width is passed again as the third argument because the rows lie back to back, without
    // padding.
    return configured_ && flow_.compute(describe_frame(columns_, lines_, columns_, frames_[0].data()),
                                        describe_frame(columns_, lines_, columns_, frames_[1].data()));
}

bool WasmDenseFlow::push() {
    return configured_ && flow_.push(describe_frame(columns_, lines_, columns_, frames_[0].data()));
}

ImageView<const float> WasmDenseFlow::image(std::int32_t which) const {
    // Any other number falls through to the confidence, so the public callers check the range
    // first.
    return which == 0 ? flow_.u() : which == 1 ? flow_.v() : flow_.confidence();
}

val WasmDenseFlow::image_view(std::int32_t which) const {
    if (!flow_.has_flow() || which < 0 || which > 2) {
        return val::null();
    }
    const ImageView<const float> view = image(which);
    return val(typed_memory_view(view.pixel_count(), view.data));
}

std::string WasmDenseFlow::image_digest(std::int32_t which) const {
    if (!flow_.has_flow() || which < 0 || which > 2) {
        return {};
    }
    const ImageView<const float> view = image(which);
    // The namespace is spelled out because the member of the same name hides the free function.
    return wasm::image_digest(view.data, view.pixel_count() * sizeof(float));
}

val WasmDenseFlow::fit_affine() {
    std::array<float, 6> p{};
    const bool fitted = flow_.fit_affine(p);
    val array = val::array();
    for (const float value : p) {
        array.call<void>("push", static_cast<double>(value));
    }
    // The script must look at this entry, at index 6, before it uses the six numbers, which are
    // pushed even when the fit fails.
    array.call<void>("push", fitted ? 1 : 0);
    return array;
}

double WasmDenseFlow::flow_scale(double quantile) const {
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!flow_.has_flow() || !(quantile > 0.0 && quantile <= 1.0)) {
        return 1.0;
    }
    return media::robust_max_radius(
        flow_.u().data, flow_.v().data, valid_.data(), columns_, lines_, static_cast<float>(quantile));
}

val WasmDenseFlow::flow_colours(double max_radius) {
    const auto radius = static_cast<float>(max_radius);
    const std::size_t count = valid_.size();
    // Filling with 255 sets the alpha of every pixel; both branches below write only the three
    // colour bytes.
    rgba_.assign(count * 4, 255);
    // Tested after narrowing to float: 1e-50 is positive as a double but becomes 0 here and gives
    // a black picture.
    if (flow_.has_flow() && radius > 0.0f && std::isfinite(radius)) {
        rgb_.resize(count * 3);
        media::colour_code_flow(
            flow_.u().data, flow_.v().data, valid_.data(), columns_, lines_, radius, rgb_.data());
        // Pixel 1, for instance, moves from rgb_ bytes 3 to 5 into rgba_ bytes 4 to 6, and byte 7
        // stays 255.
        for (std::size_t i = 0; i < count; ++i) {
            rgba_[4 * i] = rgb_[3 * i];
            rgba_[4 * i + 1] = rgb_[3 * i + 1];
            rgba_[4 * i + 2] = rgb_[3 * i + 2];
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            rgba_[4 * i] = rgba_[4 * i + 1] = rgba_[4 * i + 2] = 0;
        }
    }
    return val(typed_memory_view(rgba_.size(), rgba_.data()));
}

std::string dense_options_refusal(std::int32_t finest_level,
                                  std::int32_t patch_stride,
                                  std::int32_t iterations,
                                  std::int32_t smoothing) {
    // Sizing for one pixel checks the options and allocates next to nothing.
    DenseFlow flow(options_of(finest_level, patch_stride, iterations, smoothing));
    // The message becomes a string of its own before the local flow is destroyed.
    return flow.configure(1, 1) ? std::string() : std::string(flow.error());
}

} // namespace dravix::wasm
