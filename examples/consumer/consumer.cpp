// Runs a texture that moves one column to the right per frame through the installed engine and
// prints what it measures. Exits with 1 when the engine does not see the motion.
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
    // Rows are packed without padding, so the stride passed below equals columns.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(columns * lines));
    for (int t = 0; t < 8; ++t) {
        for (std::int32_t y = 0; y < lines; ++y) {
            for (std::int32_t x = 0; x < columns; ++x) {
                // Only the sine depends on t, so the motion is purely horizontal. The value stays
                // between 28 and 228 and fits a byte without clamping.
                const double value = 128.0 + 60.0 * std::sin(0.3 * (x - t)) + 40.0 * std::cos(0.25 * y);
                frame[static_cast<std::size_t>(y * columns + x)] = static_cast<std::uint8_t>(value);
            }
        }
        // The engine reads the pixels only during this call, so one buffer can serve all eight
        // frames.
        if (!engine.process_frame(dravix::describe_frame(columns, lines, columns, frame.data()))) {
            std::puts("process_frame failed");
            return 1;
        }
    }
    double mean_h = 0.0;
    double mean_v = 0.0;
    // This call must come before the printing below, because it stores the count that
    // valid_pixel_count returns.
    engine.flow_mean(engine.horzflow(), engine.vertflow(), mean_h, mean_v);
    std::array<float, 6> model{};
    const bool fitted = engine.fit_affine_model(model);
    std::printf("Dravix %s (built against %s)\n", dravix::version(), DRAVIX_VERSION_STRING);
    std::printf("valid pixels %.0f, flow mean %.3f %.3f\n", engine.valid_pixel_count(), mean_h, mean_v);
    std::printf(
        "affine model %s: translation %.3f %.3f\n", fitted ? "fitted" : "singular", model[2], model[5]);
    // model[2] is the horizontal translation in the fitted model. A singular fit, a translation of
    // 0.5 or less, or a mean flow that is not positive gives exit code 1.
    return fitted && model[2] > 0.5f && mean_h > 0.0 ? 0 : 1;
}
