// The settings' rules (dravix/settings.h) and how the public face applies them: a refused value names
// its setting and the component's message, and changes nothing.
#include "engine_peer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace dravix {
namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

TEST(Settings, EachRuleTakesAndRefusesWhatTheComponentDoes) {
    struct Case {
        Setting setting;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {Setting::minvalidtimederiv, 2.0, true},
        {Setting::minvalidtimederiv, 0.25, true}, // fractions too, whatever the message says
        {Setting::minvalidgrad, infinity, true},  // no pixel passes it, but it is above 0
        {Setting::minvalidflowmag, 1e-45, true},  // the smallest float denormal
        {Setting::minvalidtimederiv, 0.0, false},
        {Setting::minvalidgrad, -0.0, false},
        {Setting::minvalidflowmag, -1.0, false},
        {Setting::minvalidflowmag, nan_value, false},
        {Setting::minvalidgrad, 1e-60, false}, // positive as a double, 0 as a float
        {Setting::minvalidgrad, 1e300, true},  // beyond float's range: infinite, above 0
        {Setting::timesmoothdecay, 0.5, true},
        {Setting::timesmoothdecay, 1e-40, true},
        {Setting::timesmoothdecay, 0.0, false},
        {Setting::timesmoothdecay, 1.0, false},
        {Setting::timesmoothdecay, 0.99999999, false}, // rounds to 1 as a float
        {Setting::timesmoothdecay, 1e-50, false},      // rounds to 0 as a float
        {Setting::timesmoothdecay, nan_value, false},
        {Setting::timesmoothdecay, -infinity, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accepts(c.setting, c.value), c.accepted) << info_of(c.setting).name << " " << c.value;
    }
}

TEST(Settings, RefusalNamesTheFirstRefusedSettingAndItsMessage) {
    struct Case {
        Settings settings;
        std::optional<Setting> refused;
        const char* message;
    };
    const float nan_float = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{}, std::nullopt, nullptr},
        {{0.0f, 10.0f, 0.1f, 0.5f}, Setting::minvalidtimederiv, "Value must be a positive integer"},
        {{2.0f, -1.0f, 0.1f, 0.5f}, Setting::minvalidgrad, "Value must be a positive integer"},
        {{2.0f, 10.0f, nan_float, 0.5f}, Setting::minvalidflowmag, "Value must be a positive integer"},
        {{2.0f, 10.0f, 0.1f, 1.0f}, Setting::timesmoothdecay, "Value must be between 0 and 1"},
        {{0.0f, 10.0f, 0.1f, 0.0f}, Setting::minvalidtimederiv, "Value must be a positive integer"},
    };
    for (const Case& c : cases) {
        const std::optional<Setting> refused = refusal_of(c.settings);
        ASSERT_EQ(refused, c.refused);
        if (refused) {
            EXPECT_EQ(std::string(info_of(*refused).refusal), c.message);
        }
    }
}

TEST(Settings, RefusedSettingsChangeNothing) {
    FlowEngine engine;
    const Settings kept{3.0f, 1.0f, 0.01f, 0.25f};
    ASSERT_TRUE(engine.configure(8, 4, ComputationMode::all, TemporalFilter::batch, kept));
    EXPECT_EQ(engine.mode(), ComputationMode::all);
    EXPECT_EQ(engine.filter(), TemporalFilter::batch);

    Settings refused = kept;
    refused.timesmoothdecay = 1.0f;
    EXPECT_FALSE(engine.set_settings(refused));
    EXPECT_EQ(engine.settings().timesmoothdecay, 0.25f);
    EXPECT_EQ(engine.settings().minvalidtimederiv, 3.0f);
    EXPECT_TRUE(engine.configured());

    // configure refuses them like a size it cannot hold: no image afterwards.
    EXPECT_FALSE(engine.configure(8, 4, ComputationMode::all, TemporalFilter::recursive, refused));
    EXPECT_FALSE(engine.configured());
    EXPECT_EQ(engine.allocated_image_count(), 0);
    EXPECT_EQ(engine.settings().timesmoothdecay, 0.25f);
}

TEST(Settings, DefaultsAreTheEnginesAndOutliveRelease) {
    FlowEngine engine;
    EXPECT_EQ(engine.settings().minvalidtimederiv, 2.0f);
    EXPECT_EQ(engine.settings().minvalidgrad, 10.0f);
    EXPECT_EQ(engine.settings().minvalidflowmag, 0.1f);
    EXPECT_EQ(engine.settings().timesmoothdecay, 0.5f);
    ASSERT_TRUE(engine.set_settings({4.0f, 5.0f, 0.5f, 0.75f}));
    engine.release_buffers();
    EXPECT_EQ(engine.settings().minvalidgrad, 5.0f);
}

TEST(FrameDescriptor, AStrideTooSmallOrABlockThatOverflowsIsRefused) {
    FlowEngine engine;
    ASSERT_TRUE(engine.configure(30, 2));
    const std::uint8_t tight[60] = {};
    // A tight 30-wide buffer is read as 30-byte rows, never past its end.
    EXPECT_TRUE(engine.process_frame(describe_frame(30, 2, 30, tight)));
    EXPECT_EQ(describe_frame(30, 2, 30, tight).total_size, 60);
    EXPECT_FALSE(engine.process_frame(describe_frame(30, 2, 29, tight)));
    const FrameDescriptor huge = describe_frame(30, 2, std::numeric_limits<std::int64_t>::max(), tight);
    EXPECT_EQ(huge.total_size, 0);
    EXPECT_FALSE(engine.process_frame(huge));
}

} // namespace
} // namespace dravix
