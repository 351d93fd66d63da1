// WasmDenseFlow: the C++ side of dravix.DenseFlow and dravix.denseFlow in JavaScript. It owns one
// DenseFlow sized for the frames a script gives, and the two frame buffers it copies them into. The
// JavaScript layer checks the arguments first; what is left to refuse (a size the flow cannot hold, a
// frame of a sequence of another size) is the engine's own message, in error().
#pragma once

#include <dravix/dense_flow.h>

#include <emscripten/val.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dravix::wasm {

class WasmDenseFlow {
  public:
    // configured() says whether the options passed and the buffers could be allocated.
    WasmDenseFlow(std::int32_t columns,
                  std::int32_t lines,
                  std::int32_t finest_level,
                  std::int32_t patch_stride,
                  std::int32_t iterations,
                  std::int32_t smoothing);

    bool configured() const { return configured_; }
    std::string error() const { return flow_.error(); }

    // A Uint8Array on frame buffer `which` (0 or 1), into which the script copies a frame before
    // compute() (earlier in 0, later in 1) or push() (in 0). A new view each time: the memory may grow.
    emscripten::val frame_buffer(std::int32_t which);
    bool compute();
    bool push();
    void reset() { flow_.reset(); }
    bool has_flow() const { return flow_.has_flow(); }

    // Typed arrays on the last flow's images (0: u, 1: v, 2: confidence) in the module's memory, for
    // the script to copy; null before the first flow. image_digest: image_digest.h's of its bytes.
    emscripten::val image_view(std::int32_t which) const;
    std::string image_digest(std::int32_t which) const;
    // The six parameters and a seventh number, 1 when the fit succeeded.
    emscripten::val fit_affine();

    // The flow's pictures as dravix-flow's --flow dense draws them (every pixel has a vector): the
    // `quantile` of the magnitudes (1 without motion or before a flow), and the colour-coded flow at
    // `max_radius` as RGBA bytes (a view to copy; black before the first flow).
    double flow_scale(double quantile) const;
    emscripten::val flow_colours(double max_radius);

  private:
    ImageView<const float> image(std::int32_t which) const;

    DenseFlow flow_;
    std::int32_t columns_;
    std::int32_t lines_;
    bool configured_ = false;
    std::array<std::vector<std::uint8_t>, 2> frames_;
    std::vector<std::uint8_t> valid_; // all 255: the dense flow's mask for the colour coding
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> rgba_;
};

// The message that refuses dense-flow options (empty when they pass): the engine's own.
std::string dense_options_refusal(std::int32_t finest_level,
                                  std::int32_t patch_stride,
                                  std::int32_t iterations,
                                  std::int32_t smoothing);

} // namespace dravix::wasm
