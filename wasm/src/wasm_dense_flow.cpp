#include "wasm_dense_flow.h"

#include "image_digest.h"

#include <dravix/frame.h>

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
    }
}

val WasmDenseFlow::frame_buffer(std::int32_t which) {
    std::vector<std::uint8_t>& frame = frames_[which == 1 ? 1 : 0];
    return val(typed_memory_view(frame.size(), frame.data()));
}

bool WasmDenseFlow::compute() {
    return configured_ && flow_.compute(describe_frame(columns_, lines_, columns_, frames_[0].data()),
                                        describe_frame(columns_, lines_, columns_, frames_[1].data()));
}

bool WasmDenseFlow::push() {
    return configured_ && flow_.push(describe_frame(columns_, lines_, columns_, frames_[0].data()));
}

ImageView<const float> WasmDenseFlow::image(std::int32_t which) const {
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
    return wasm::image_digest(view.data, view.pixel_count() * sizeof(float));
}

val WasmDenseFlow::fit_affine() {
    std::array<float, 6> p{};
    const bool fitted = flow_.fit_affine(p);
    val array = val::array();
    for (const float value : p) {
        array.call<void>("push", static_cast<double>(value));
    }
    array.call<void>("push", fitted ? 1 : 0);
    return array;
}

std::string dense_options_refusal(std::int32_t finest_level,
                                  std::int32_t patch_stride,
                                  std::int32_t iterations,
                                  std::int32_t smoothing) {
    // Sizing for one pixel checks the options and allocates next to nothing.
    DenseFlow flow(options_of(finest_level, patch_stride, iterations, smoothing));
    return flow.configure(1, 1) ? std::string() : std::string(flow.error());
}

} // namespace dravix::wasm
