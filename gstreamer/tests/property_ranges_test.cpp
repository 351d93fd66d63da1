// The engine's four settings as the element installs them: each property named after its row of the
// engine's settings table, with the engine's default, and a range that is exactly the finite floats
// the engine's rule takes (its ends taken, the floats just beyond them refused), so that GLib refuses
// what the engine would and nothing else.
#include "dravix_flow_element.h"

#include <dravix/settings.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();
constexpr float tiniest = std::numeric_limits<float>::denorm_min();

struct Installed {
    float minimum;
    float maximum;
    float default_value;
};

Installed installed(std::string_view name) {
    auto* klass = static_cast<GObjectClass*>(g_type_class_ref(GST_TYPE_DRAVIX_FLOW));
    GParamSpec* param = g_object_class_find_property(klass, std::string(name).c_str());
    EXPECT_NE(param, nullptr) << name;
    EXPECT_TRUE(param != nullptr && G_IS_PARAM_SPEC_FLOAT(param)) << name;
    Installed result{};
    if (param != nullptr && G_IS_PARAM_SPEC_FLOAT(param)) {
        const auto* spec = G_PARAM_SPEC_FLOAT(param);
        result = {spec->minimum, spec->maximum, spec->default_value};
    }
    g_type_class_unref(klass);
    return result;
}

TEST(PropertyRanges, EachSettingTakesWhatTheEngineRuleTakes) {
    for (const dravix::SettingInfo& info : dravix::settings_table) {
        SCOPED_TRACE(std::string(info.name));
        const Installed p = installed(info.name);
        EXPECT_EQ(p.default_value, dravix::Settings{}.*info.member);
        EXPECT_TRUE(dravix::accepts(info.setting, p.minimum));
        EXPECT_FALSE(dravix::accepts(info.setting, std::nextafter(p.minimum, -infinity)));
        EXPECT_TRUE(dravix::accepts(info.setting, p.maximum));
        // The top of a threshold's range is the largest finite float: dravix-flow takes finite numbers.
        if (p.maximum != largest) {
            EXPECT_FALSE(dravix::accepts(info.setting, std::nextafter(p.maximum, infinity)));
        }
    }
}

TEST(PropertyRanges, TheEnds) {
    // Columns: property, its range's ends.
    const struct {
        dravix::Setting setting;
        float minimum;
        float maximum;
    } cases[] = {
        {dravix::Setting::minvalidtimederiv, tiniest, largest},
        {dravix::Setting::minvalidgrad, tiniest, largest},
        {dravix::Setting::minvalidflowmag, tiniest, largest},
        {dravix::Setting::timesmoothdecay, tiniest, std::nextafter(1.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        const Installed p = installed(dravix::info_of(c.setting).name);
        EXPECT_EQ(p.minimum, c.minimum) << dravix::info_of(c.setting).name;
        EXPECT_EQ(p.maximum, c.maximum) << dravix::info_of(c.setting).name;
    }
}

} // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (!GST_ELEMENT_REGISTER(dravixflow, nullptr)) {
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
