// Runs a texture that moves one column to the right per frame through the installed engine, its
// normal flow and its dense flow, and prints what they measure. Exits with 1 when either does not see
// the motion.
#include <dravix/dravix.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
    constexpr std::int32_t columns = 64;
    constexpr std::int32_t lines = 48;
    dravix::FlowEngine engine;
    if (!engine.configure(columns, lines, dravix::ComputationMode::all, dravix::TemporalFilter::recursive)) {
        std::puts("configure failed");
        return 1;
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(columns * lines));
    std::vector<std::uint8_t> before;
    dravix::DenseFlow dense;
    for (int t = 0; t < 8; ++t) {
        for (std::int32_t y = 0; y < lines; ++y) {
            for (std::int32_t x = 0; x < columns; ++x) {
                const double value = 128.0 + 60.0 * std::sin(0.3 * (x - t)) + 40.0 * std::cos(0.25 * y);
                frame[static_cast<std::size_t>(y * columns + x)] = static_cast<std::uint8_t>(value);
            }
        }
        const dravix::FrameDescriptor descriptor =
            dravix::describe_frame(columns, lines, columns, frame.data());
        if (!engine.process_frame(descriptor)) {
            std::puts("process_frame failed");
            return 1;
        }
        // The dense flow of the sequence: each frame against the one before.
        if (!dense.push(descriptor)) {
            std::printf("dense flow refused: %s\n", dense.error());
            return 1;
        }
    }
    // The mean dense flow away from the edges, and the affine model of the dense flow.
    double dense_u = 0.0;
    double dense_v = 0.0;
    int counted = 0;
    for (std::int32_t y = 8; y < lines - 8; ++y) {
        for (std::int32_t x = 8; x < columns - 8; ++x) {
            dense_u += dense.u().at(x, y);
            dense_v += dense.v().at(x, y);
            ++counted;
        }
    }
    dense_u /= counted;
    dense_v /= counted;
    std::array<float, 6> dense_model{};
    const bool dense_fitted = dense.fit_affine(dense_model);
    double mean_h = 0.0;
    double mean_v = 0.0;
    engine.flow_mean(engine.horzflow(), engine.vertflow(), mean_h, mean_v);
    std::array<float, 6> model{};
    const bool fitted = engine.fit_affine_model(model);
    std::printf("Dravix %s (built against %s)\n", dravix::version(), DRAVIX_VERSION_STRING);
    std::printf("valid pixels %.0f, flow mean %.3f %.3f\n", engine.valid_pixel_count(), mean_h, mean_v);
    std::printf(
        "affine model %s: translation %.3f %.3f\n", fitted ? "fitted" : "singular", model[2], model[5]);
    std::printf("dense flow mean %.3f %.3f\n", dense_u, dense_v);
    std::printf("dense affine model %s: translation %.3f %.3f\n",
                dense_fitted ? "fitted" : "singular",
                dense_model[2],
                dense_model[5]);
    const bool dense_ok = dense_fitted && std::fabs(dense_u - 1.0) < 0.1 && std::fabs(dense_v) < 0.1;
    return fitted && model[2] > 0.5f && mean_h > 0.0 && dense_ok ? 0 : 1;
}
