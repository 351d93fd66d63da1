// Frames and a configured engine for the pipeline tests. Every pipeline test runs on both pipeline
// implementations, which must agree to the bit.
#pragma once

#include "engine_peer.h"
#include "image_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dravix {

// The enumerations in failure messages, by their table names.
inline std::ostream& operator<<(std::ostream& out, TemporalFilter filter) {
    return out << name_of(filter);
}
inline std::ostream& operator<<(std::ostream& out, ComputationMode mode) {
    const std::string_view name = name_of(mode);
    return name.empty() ? out << "modes 0x" << std::hex << static_cast<std::int32_t>(mode) << std::dec
                        : out << name;
}

} // namespace dravix

namespace dravix::testing {

// Mirrors the mode table, written out here so that a wrong row there shows: each mode's bit and the
// steps it runs ("dravix" has flow components and no magnitude, "flowmagnitude" the reverse, "all"
// everything).
struct ModeSteps {
    ComputationMode flag;
    std::int32_t closed;
};
inline constexpr ModeSteps mode_steps[] = {
    {ComputationMode::spacetimederivatives, 0x01},
    {ComputationMode::changedetection, 0x03},
    {ComputationMode::crossproducts, 0x07},
    {ComputationMode::squaredgradient, 0x0F},
    {ComputationMode::flowvalidation, 0x1F},
    {ComputationMode::flowmagnitude, 0x3F},
    {ComputationMode::dravix, 0x5F},
    {ComputationMode::all, 0xFF},
};

// Rows of `columns` bytes each starting a multiple of 4 bytes after the one before, as the component
// hands frames over.
inline FrameDescriptor
describe_word_rows(std::int32_t columns, std::int32_t lines, const std::uint8_t* pixels) {
    return describe_frame(columns, lines, columns > 0 ? (std::int64_t{columns} + 3) / 4 * 4 : 0, pixels);
}

// An 8-bit gray frame owned by the test; rows of exactly `columns` bytes, with no gap between them.
struct Frame {
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::vector<std::uint8_t> pixels;

    FrameDescriptor descriptor() const { return describe_frame(columns, lines, columns, pixels.data()); }
};

inline Frame make_frame(std::int32_t columns,
                        std::int32_t lines,
                        const std::function<std::int32_t(std::int32_t x, std::int32_t y)>& value) {
    Frame f{columns,
            lines,
            std::vector<std::uint8_t>(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines))};
    for (std::int32_t y = 0; y < lines; ++y) {
        for (std::int32_t x = 0; x < columns; ++x) {
            f.pixels[static_cast<std::size_t>(y * columns + x)] = static_cast<std::uint8_t>(value(x, y));
        }
    }
    return f;
}

inline Frame uniform_frame(std::int32_t columns, std::int32_t lines, std::int32_t value) {
    return make_frame(columns, lines, [value](std::int32_t, std::int32_t) { return value; });
}

// Pseudo-random gray values in [low, high], the same on every platform.
inline Frame scrambled_frame(
    std::int32_t columns, std::int32_t lines, std::int32_t low, std::int32_t high, std::uint32_t seed) {
    const Pixels<std::int16_t> p = scrambled<std::int16_t>(columns, lines, low, high, seed);
    return make_frame(columns, lines, [&](std::int32_t x, std::int32_t y) {
        return p.values[static_cast<std::size_t>(y * columns + x)];
    });
}

// The fast pipeline's variants: each instruction set with each kind of store. A set the processor
// lacks runs the widest one it has.
struct FastVariant {
    const char* name;
    FastOptions options;
};
inline constexpr FastVariant fast_variants[] = {
    {"scalar/cached", {SimdLevel::scalar, StoreKind::cached}},
    {"scalar/streaming", {SimdLevel::scalar, StoreKind::streaming}},
    {"sse2/cached", {SimdLevel::sse2, StoreKind::cached}},
    {"sse2/streaming", {SimdLevel::sse2, StoreKind::streaming}},
    {"avx2/cached", {SimdLevel::avx2, StoreKind::cached}},
    {"avx2/streaming", {SimdLevel::avx2, StoreKind::streaming}},
};

inline std::string pipeline_name(const ::testing::TestParamInfo<Pipeline>& info) {
    return info.param == Pipeline::reference ? "reference" : "fast";
}

class EngineTest : public ::testing::TestWithParam<Pipeline> {
  protected:
    void
    configure(TemporalFilter code, ComputationMode flag, std::int32_t columns = 16, std::int32_t lines = 8) {
        ASSERT_TRUE(engine.configure(columns, lines, flag, code));
        core_of(engine).set_pipeline(GetParam());
    }
    void feed(const Frame& frame) { ASSERT_TRUE(engine.process_frame(frame.descriptor())); }

    FlowEngine engine;
};

// Copies an engine image so that a later frame cannot change it.
template <typename T>
Pixels<std::remove_const_t<T>> snapshot(ImageView<T> view) {
    Pixels<std::remove_const_t<T>> p(view.width, view.height);
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        p.values[i] = view.data[i];
    }
    return p;
}

// All six statistics, as a client calling them after every frame does: the next frame then takes the
// sums they read as it writes its images.
inline void ask_all_six(FlowEngine& e) {
    const FlowEngine& r = e;
    double a = 0;
    double b = 0;
    std::array<double, 6> energy{};
    std::array<float, 6> fit{};
    e.flow_mean(r.horzflow(), r.vertflow(), a, b);
    e.flow_variance(r.horzflow(), r.vertflow(), a, b);
    e.spatial_mean(r.flowmagnitude(), a, b);
    e.spatial_variance(r.flowmagnitude(), a, b);
    e.energy_statistics(energy);
    e.fit_affine_model(fit);
}

} // namespace dravix::testing
