// Region statistics on a configured engine whose images the tests write directly: the flow mean and
// variance with their stored count and means, the magnitude centroid and spread with the stored mass,
// the energy statistics, the zero branches (NaN included), the state's lifetime and the guards.
#include "engine_peer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace dravix {
namespace {

constexpr double poison = -12345.0; // out-parameters start here, to see that every one is written
constexpr std::int32_t columns = 16;
constexpr std::int32_t lines = 8;

class Statistics : public ::testing::Test {
  protected:
    void SetUp() override { configure(engine); }

    static void configure(FlowEngine& e) {
        ASSERT_TRUE(e.configure(columns, lines, ComputationMode::all, TemporalFilter::recursive));
    }

    // Four valid pixels with horzflow 1, 2, 3, 6 and vertflow 0.5, -0.5, 1.5, -1.5; flow 0 elsewhere.
    void write_four_valid_pixels() {
        const struct {
            std::int32_t x, y;
            float h, v;
        } pixels[] = {{0, 0, 1.0f, 0.5f}, {5, 2, 2.0f, -0.5f}, {15, 3, 3.0f, 1.5f}, {7, 7, 6.0f, -1.5f}};
        for (const auto& p : pixels) {
            engine.writable(engine.validdatamask()).at(p.x, p.y) = 255;
            engine.writable(engine.horzflow()).at(p.x, p.y) = p.h;
            engine.writable(engine.vertflow()).at(p.x, p.y) = p.v;
        }
    }

    void fill(ImageView<float> image, float value) {
        for (std::size_t i = 0; i < image.pixel_count(); ++i) {
            image.data[i] = value;
        }
    }

    void mean(double& h, double& v) {
        h = v = poison;
        EXPECT_TRUE(engine.flow_mean(engine.horzflow(), engine.vertflow(), h, v));
    }
    void variance(double& h, double& v) {
        h = v = poison;
        EXPECT_TRUE(engine.flow_variance(engine.horzflow(), engine.vertflow(), h, v));
    }
    void centroid(double& x, double& y) {
        x = y = poison;
        EXPECT_TRUE(engine.spatial_mean(engine.flowmagnitude(), x, y));
    }
    void spread(double& x, double& y) {
        x = y = poison;
        EXPECT_TRUE(engine.spatial_variance(engine.flowmagnitude(), x, y));
    }

    FlowEngine engine;
};

TEST_F(Statistics, FlowMeanAndVarianceOverTheValidPixels) {
    write_four_valid_pixels();
    double h = 0;
    double v = 0;
    mean(h, v);
    EXPECT_EQ(h, 3.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(engine.valid_pixel_count(), 4.0);
    EXPECT_EQ(engine.mean_horzflow(), 3.0);
    EXPECT_EQ(engine.mean_vertflow(), 0.0);

    variance(h, v);
    EXPECT_EQ(h, (1.0 + 4.0 + 9.0 + 36.0) / 4.0 - 9.0); // 3.5: population variance
    EXPECT_EQ(v, (0.25 + 0.25 + 2.25 + 2.25) / 4.0);
    // The squares went through the scratch images.
    EXPECT_EQ(core_of(engine).view<ImageId::squaredhorzflow>().at(7, 7), 36.0f);
    EXPECT_EQ(core_of(engine).view<ImageId::squaredvertflow>().at(15, 3), 2.25f);
    // The variance changes nothing it read.
    EXPECT_EQ(engine.valid_pixel_count(), 4.0);
    EXPECT_EQ(engine.mean_horzflow(), 3.0);
}

TEST_F(Statistics, NoValidPixelGivesZerosAndLeavesTheScratchAlone) {
    // Flow where the mask is 0 everywhere (the pipeline never leaves this, but the rule is the mask).
    fill(engine.writable(engine.horzflow()), 2.0f);
    double h = 0;
    double v = 0;
    mean(h, v);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(engine.valid_pixel_count(), 0.0);
    variance(h, v);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(core_of(engine).view<ImageId::squaredhorzflow>().at(3, 3), 0.0f)
        << "scratch written without valid pixels";
}

TEST_F(Statistics, VarianceBeforeAnyMeanOnANewEngine) {
    write_four_valid_pixels();
    double h = 0;
    double v = 0;
    variance(h, v);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
}

TEST_F(Statistics, VarianceOfANewFrameUsesTheStoredCountAndMeans) {
    write_four_valid_pixels();
    double h = 0;
    double v = 0;
    mean(h, v); // count 4, means (3, 0)
    // A new frame: new flow at the same pixels (and one more, which the stored count does not know).
    engine.writable(engine.horzflow()).at(0, 0) = 2.0f;
    engine.writable(engine.horzflow()).at(5, 2) = 2.0f;
    engine.writable(engine.horzflow()).at(15, 3) = 2.0f;
    engine.writable(engine.horzflow()).at(7, 7) = 2.0f;
    engine.writable(engine.horzflow()).at(9, 1) = 4.0f;
    engine.writable(engine.vertflow()).at(9, 1) = 2.0f;
    variance(h, v);
    EXPECT_EQ(h, (4 * 4.0 + 16.0) / 4.0 - 9.0); // new sum of squares, old count and mean
    EXPECT_EQ(v, (0.25 + 0.25 + 2.25 + 2.25 + 4.0) / 4.0);
}

TEST_F(Statistics, SpatialMeanAndVarianceOfTheMagnitude) {
    // One pixel at column 5, row 2: it is its own centroid and has no spread.
    engine.writable(engine.flowmagnitude()).at(5, 2) = 0.7f;
    double x = 0;
    double y = 0;
    centroid(x, y);
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(engine.magnitude_mass(), static_cast<double>(0.7f));
    spread(x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);

    // Two equal pixels a column apart either side of (2, 1), one more below: mass 3.
    fill(engine.writable(engine.flowmagnitude()), 0.0f);
    engine.writable(engine.flowmagnitude()).at(1, 1) = 1.0f;
    engine.writable(engine.flowmagnitude()).at(3, 1) = 1.0f;
    engine.writable(engine.flowmagnitude()).at(2, 4) = 1.0f;
    centroid(x, y);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 2.0);
    spread(x, y);
    EXPECT_EQ(x, 2.0 / 3.0);               // mu20 = 1 + 1
    EXPECT_EQ(y, (1.0 + 1.0 + 4.0) / 3.0); // mu02 = 1 + 1 + 4
}

TEST_F(Statistics, SpatialVarianceDividesByTheStoredMass) {
    engine.writable(engine.flowmagnitude()).at(1, 1) = 1.0f;
    engine.writable(engine.flowmagnitude()).at(3, 1) = 1.0f;
    double x = 0;
    double y = 0;
    centroid(x, y); // mass 2
    // A new frame doubles the magnitude: its own centroid, the old mass.
    engine.writable(engine.flowmagnitude()).at(1, 1) = 2.0f;
    engine.writable(engine.flowmagnitude()).at(3, 1) = 2.0f;
    spread(x, y);
    EXPECT_EQ(x, 4.0 / 2.0);
    EXPECT_EQ(y, 0.0);
    // The new frame has no magnitude at all: no centroid to spread about.
    fill(engine.writable(engine.flowmagnitude()), 0.0f);
    spread(x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
}

TEST_F(Statistics, OnlyAStrictlyPositiveMassDivides) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float value;
    } cases[] = {{"zero", 0.0f}, {"negative", -1.5f}, {"NaN", nan}};
    for (const auto& c : cases) {
        fill(engine.writable(engine.flowmagnitude()), 0.0f);
        engine.writable(engine.flowmagnitude()).at(4, 3) = c.value;
        double x = 0;
        double y = 0;
        centroid(x, y);
        EXPECT_EQ(x, 0.0) << c.what;
        EXPECT_EQ(y, 0.0) << c.what;
        spread(x, y);
        EXPECT_EQ(x, 0.0) << c.what;
        EXPECT_EQ(y, 0.0) << c.what;
    }
    EXPECT_TRUE(std::isnan(engine.magnitude_mass())) << "the mass is stored whatever its value";
}

TEST_F(Statistics, EnergyStatisticsOfTheSquaredTimeDerivative) {
    struct Pixel {
        std::int32_t x, y;
        std::int16_t value;
    };
    struct Case {
        const char* what;
        std::vector<Pixel> pixels;
        std::array<double, 6> expected; // energy, cx, cy, mu20, mu02, mu11 (raw sums)
    };
    const Case cases[] = {
        {"two pixels on row 0", {{0, 0, 1}, {2, 0, 1}}, {2, 1, 0, 2, 0, 0}},
        {"all zero", {}, {0, 0, 0, 0, 0, 0}},
        {"a diagonal pair", {{1, 1, 3}, {3, 5, 1}}, {4, 1.5, 2, 3, 12, 6}},
        {"negative energy is reported, nothing divides", {{6, 2, -1}}, {-1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        FlowEngine e;
        configure(e);
        for (const Pixel& p : c.pixels) {
            e.writable(e.squaredtimederiv()).at(p.x, p.y) = p.value;
        }
        std::array<double, 6> stats;
        stats.fill(poison);
        EXPECT_TRUE(e.energy_statistics(stats));
        EXPECT_EQ(stats, c.expected) << c.what;
    }
}

TEST_F(Statistics, StoredStateOutlivesReleaseAndConfigure) {
    write_four_valid_pixels();
    engine.writable(engine.flowmagnitude()).at(5, 2) = 2.0f;
    double h = 0;
    double v = 0;
    mean(h, v);
    centroid(h, v);
    engine.release_buffers();
    EXPECT_EQ(engine.valid_pixel_count(), 4.0);
    EXPECT_EQ(engine.mean_horzflow(), 3.0);
    EXPECT_EQ(engine.magnitude_mass(), 2.0);
    configure(engine);
    EXPECT_EQ(engine.valid_pixel_count(), 4.0);
    EXPECT_EQ(engine.magnitude_mass(), 2.0);
    // The new buffers hold no flow: mean of squares 0, less the stored mean squared.
    variance(h, v);
    EXPECT_EQ(h, -9.0);
    EXPECT_EQ(v, 0.0);
}

TEST(StatisticsGuards, RefusedWithoutTouchingAnything) {
    FlowEngine unconfigured;
    double a = poison;
    double b = poison;
    std::array<double, 6> stats;
    stats.fill(poison);
    std::array<float, 6> params;
    params.fill(-1.0f);
    EXPECT_FALSE(unconfigured.flow_mean(unconfigured.horzflow(), unconfigured.vertflow(), a, b));
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_FALSE(unconfigured.flow_variance(unconfigured.horzflow(), unconfigured.vertflow(), a, b));
    EXPECT_FALSE(unconfigured.spatial_mean(unconfigured.flowmagnitude(), a, b));
    EXPECT_FALSE(unconfigured.spatial_variance(unconfigured.flowmagnitude(), a, b));
    EXPECT_FALSE(unconfigured.energy_statistics(stats));
    EXPECT_EQ(stats, (std::array<double, 6>{}));
    EXPECT_FALSE(unconfigured.fit_affine_model(params));
    EXPECT_EQ(params, (std::array<float, 6>{}));
    EXPECT_EQ(unconfigured.valid_pixel_count(), 0.0);
    EXPECT_EQ(unconfigured.magnitude_mass(), 0.0);

    // Views of another size, or without pixels, on a configured engine.
    FlowEngine engine;
    ASSERT_TRUE(engine.configure(columns, lines, ComputationMode::all, TemporalFilter::batch));
    engine.writable(engine.validdatamask()).at(0, 0) = 255;
    engine.writable(engine.flowmagnitude()).at(0, 0) = 1.0f;
    float other[columns * lines] = {};
    const ImageView<const float> narrow{columns - 4, lines, other};
    const ImageView<const float> short_view{columns, lines - 1, other};
    const ImageView<const float> no_pixels{columns, lines, nullptr};
    for (const ImageView<const float>& bad : {narrow, short_view, no_pixels}) {
        EXPECT_FALSE(engine.flow_mean(bad, engine.vertflow(), a, b));
        EXPECT_FALSE(engine.flow_mean(engine.horzflow(), bad, a, b));
        EXPECT_FALSE(engine.flow_variance(bad, engine.vertflow(), a, b));
        EXPECT_FALSE(engine.spatial_mean(bad, a, b));
        EXPECT_FALSE(engine.spatial_variance(bad, a, b));
    }
    EXPECT_EQ(engine.valid_pixel_count(), 0.0) << "a refused mean stores nothing";
    EXPECT_EQ(engine.magnitude_mass(), 0.0);
}

} // namespace
} // namespace dravix
