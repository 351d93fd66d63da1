// Random sessions against the reference pipeline: random sizes, modes, temporal filters, tuning values
// (infinities, NaN, zero, negative and denormal values included), pipeline variants and frames, with
// the thresholds rewritten between frames. After every frame every image the engine holds, and every
// statistic, must be the reference's to the bit. The sanitizer build runs the same sessions, so any
// out-of-bounds access or undefined behaviour on these values shows there. The seed and the number of
// sessions are printed; DRAVIX_PROPERTY_SESSIONS and DRAVIX_PROPERTY_SEED change them.
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dravix {
namespace {

using testing::fast_variants;
using testing::Frame;
using testing::make_frame;
using testing::scrambled_frame;

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

float tuning_value(std::mt19937_64& random) {
    const float specials[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              0.0f,
                              -0.0f,
                              -3.5f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              1e-3f,
                              0.5f,
                              1.0f};
    if (random() % 3 == 0) {
        return specials[random() % std::size(specials)];
    }
    // Ordinary values around the defaults.
    return std::uniform_real_distribution<float>(0.01f, 20.0f)(random);
}

Frame random_frame(std::int32_t columns, std::int32_t lines, std::mt19937_64& random, int t) {
    switch (random() % 5) {
    case 0:
        return scrambled_frame(columns, lines, 0, 255, static_cast<std::uint32_t>(random()));
    case 1:
        return testing::uniform_frame(columns, lines, static_cast<std::int32_t>(random() % 256));
    case 2: // saturating contrast
        return make_frame(
            columns, lines, [t](std::int32_t x, std::int32_t y) { return ((x + y + t) % 2) * 255; });
    default: { // a moving texture
        const double dx = std::uniform_real_distribution<double>(-2.0, 2.0)(random);
        const double dy = std::uniform_real_distribution<double>(-2.0, 2.0)(random);
        return make_frame(columns, lines, [=](std::int32_t x, std::int32_t y) {
            return static_cast<std::int32_t>(127.5 + 120.0 * std::sin(0.4 * (x - dx * t)) *
                                                         std::cos(0.3 * (y - dy * t)));
        });
    }
    }
}

// Every image frames write. A statistic's scratch is left out: the fast engine's variance reads the
// frame's sums and never writes it.
::testing::AssertionResult same_images(const FlowEngine& fast, const FlowEngine& reference) {
    for (const ImageInfo& info : image_table) {
        if (info.writes == Writes::statistics) {
            continue;
        }
        const ImageBlock a = core_of(fast).image_block(info.id);
        const ImageBlock b = core_of(reference).image_block(info.id);
        if ((a.data == nullptr) != (b.data == nullptr) || a.width != b.width || a.height != b.height) {
            return ::testing::AssertionFailure() << info.name << ": the images differ in shape";
        }
        const std::size_t bytes = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) *
                                  element_size(info.element);
        if (a.data != nullptr && std::memcmp(a.data, b.data, bytes) != 0) {
            return ::testing::AssertionFailure() << info.name << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

struct Statistics {
    std::array<double, 10> values{};
    std::array<double, 6> energy{};
    std::array<float, 6> model{};
    bool fitted = false;
};

Statistics statistics_of(FlowEngine& e) {
    Statistics s;
    e.flow_mean(e.horzflow(), e.vertflow(), s.values[0], s.values[1]);
    e.flow_variance(e.horzflow(), e.vertflow(), s.values[2], s.values[3]);
    e.spatial_mean(e.flowmagnitude(), s.values[4], s.values[5]);
    e.spatial_variance(e.flowmagnitude(), s.values[6], s.values[7]);
    e.energy_statistics(s.energy);
    s.fitted = e.fit_affine_model(s.model);
    s.values[8] = e.valid_pixel_count();
    s.values[9] = e.magnitude_mass();
    return s;
}

bool same_bits(const Statistics& a, const Statistics& b) {
    return std::memcmp(a.values.data(), b.values.data(), sizeof a.values) == 0 &&
           std::memcmp(a.energy.data(), b.energy.data(), sizeof a.energy) == 0 &&
           std::memcmp(a.model.data(), b.model.data(), sizeof a.model) == 0 && a.fitted == b.fitted;
}

TEST(EngineProperties, RandomSessionsMatchTheReference) {
    const std::uint64_t seed = from_environment("DRAVIX_PROPERTY_SEED", 20261224);
    const std::uint64_t sessions = from_environment("DRAVIX_PROPERTY_SESSIONS", 2000);
    std::printf("property sessions: %llu, seed %llu\n",
                static_cast<unsigned long long>(sessions),
                static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    for (std::uint64_t session = 0; session < sessions; ++session) {
        const auto columns = static_cast<std::int32_t>(1 + random() % 70);
        const auto lines = static_cast<std::int32_t>(1 + random() % 24);
        const ComputationModeInfo& mode =
            computation_mode_table[random() % std::size(computation_mode_table)];
        const TemporalFilterInfo& filter = temporal_filter_table[random() % std::size(temporal_filter_table)];
        const auto& variant = fast_variants[random() % std::size(fast_variants)];
        SCOPED_TRACE(::testing::Message() << "session " << session << ": " << columns << "x" << lines << " "
                                          << mode.name << " " << filter.name << " " << variant.name);
        FlowEngine fast;
        FlowEngine reference;
        core_of(fast).set_fast_options(variant.options);
        core_of(reference).set_pipeline(Pipeline::reference);
        const float decay = tuning_value(random);
        for (FlowEngine* e : {&fast, &reference}) {
            // Any value, past the face's rules: through the core.
            set_setting(*e, &Settings::timesmoothdecay, decay);
            ASSERT_TRUE(core_of(*e).configure(columns, lines, mode.mode, filter.filter));
        }
        // Statistics every other frame or so: the fast engine then accumulates their sums in its frames.
        const int frames = static_cast<int>(1 + random() % 12);
        for (int t = 0; t < frames; ++t) {
            if (random() % 2 == 0) {
                const float thresholds[3] = {
                    tuning_value(random), tuning_value(random), tuning_value(random)};
                for (FlowEngine* e : {&fast, &reference}) {
                    set_setting(*e, &Settings::minvalidtimederiv, thresholds[0]);
                    set_setting(*e, &Settings::minvalidgrad, thresholds[1]);
                    set_setting(*e, &Settings::minvalidflowmag, thresholds[2]);
                }
            }
            // Rows of exactly `columns` bytes, as decoded video frames and numpy arrays hold them.
            const Frame frame = random_frame(columns, lines, random, t);
            const FrameDescriptor d = describe_frame(columns, lines, columns, frame.pixels.data());
            ASSERT_TRUE(fast.process_frame(d));
            ASSERT_TRUE(reference.process_frame(d));
            ASSERT_TRUE(same_images(fast, reference)) << "frame " << t;
            if (random() % 3 != 0) {
                ASSERT_TRUE(same_bits(statistics_of(fast), statistics_of(reference))) << "frame " << t;
            }
        }
    }
}

} // namespace
} // namespace dravix
