// The affine fit on product images written directly: recovery of known models (the centring, y'
// upward, odd line counts, the cross term), the constant case, the mask's irrelevance, and singular
// systems reported as such.
#include "engine_peer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace dravix {
namespace {

using Params = std::array<float, 6>;

// Model coordinates of pixel (x, y): x' = x - columns/2, y' = lines/2 - y.
struct Centred {
    double x;
    double y;
};
using ProductFunction = std::function<double(Centred)>;

struct Products {
    ProductFunction squaredhorzderiv;
    ProductFunction squaredvertderiv;
    ProductFunction horzvertderiv;
    ProductFunction horztimederiv;
    ProductFunction verttimederiv;
};

void write(FlowEngine& engine, const Products& p) {
    const std::int32_t w = engine.columns();
    const std::int32_t h = engine.lines();
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const Centred c{x - w / 2.0, h / 2.0 - y};
            auto put = [&](ImageView<std::int16_t> image, const ProductFunction& f) {
                const double value = f(c);
                ASSERT_EQ(value, std::round(value))
                    << "fixture must be integral at (" << x << ", " << y << ")";
                image.at(x, y) = static_cast<std::int16_t>(value);
            };
            put(engine.writable(engine.squaredhorzderiv()), p.squaredhorzderiv);
            put(engine.writable(engine.squaredvertderiv()), p.squaredvertderiv);
            put(engine.writable(engine.horzvertderiv()), p.horzvertderiv);
            put(engine.writable(engine.horztimederiv()), p.horztimederiv);
            put(engine.writable(engine.verttimederiv()), p.verttimederiv);
        }
    }
}

FlowEngine& configured(FlowEngine& engine, std::int32_t columns, std::int32_t lines) {
    EXPECT_TRUE(engine.configure(columns, lines, ComputationMode::all, TemporalFilter::recursive));
    return engine;
}

void expect_params(const Params& got, const std::array<double, 6>& want, double tolerance) {
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(got[i], want[i], tolerance) << "p" << i + 1;
    }
}

const ProductFunction one = [](Centred) { return 1.0; };
const ProductFunction zero = [](Centred) { return 0.0; };

TEST(AffineModel, RecoversAModelAboutTheFrameCentreWithYUp) {
    struct Case {
        const char* what;
        std::int32_t columns;
        std::int32_t lines;
        Products products;
        std::array<double, 6> expected;
    };
    const Case cases[] = {
        // Ix = Iy = 1, no cross term: u = 2x' - y' + 3 and w = 4y' - 5 solve the two halves apart.
        {"8 x 4",
         8,
         4,
         {one,
          one,
          zero,
          [](Centred c) { return -(3 + 2 * c.x - c.y); },
          [](Centred c) { return -5 + 4 * c.y; }},
         {2, -1, 3, 0, 4, -5}},
        // Five lines: y' runs 2.5, 1.5, ..., -1.5, on half rows.
        {"8 x 5",
         8,
         5,
         {one,
          one,
          zero,
          [](Centred c) { return -(3 + 2 * c.x - 2 * c.y); },
          [](Centred c) { return -5 + 4 * c.y; }},
         {2, -2, 3, 0, 4, -5}},
    };
    for (const Case& c : cases) {
        FlowEngine engine;
        write(configured(engine, c.columns, c.lines), c.products);
        Params params;
        params.fill(-99.0f);
        EXPECT_TRUE(engine.fit_affine_model(params)) << c.what;
        SCOPED_TRACE(c.what);
        expect_params(params, c.expected, 1e-5);
    }
}

TEST(AffineModel, RecoversAFieldWithGradientsInBothDirections) {
    // Ix and Iy vary over the frame, so the cross products couple u and w; It = -(Ix u - Iy w) for
    // u = x' - 2y' + 5 and w = 3x' + y' - 4 makes every residual zero, and the fit must return the model.
    const std::int32_t columns = 32;
    const std::int32_t lines = 16;
    auto ix = [](Centred c) { return static_cast<double>((static_cast<int>(c.x + c.y) % 5 + 5) % 5 - 2); };
    auto iy = [](Centred c) {
        return static_cast<double>((static_cast<int>(3 * c.x - c.y) % 7 + 7) % 7 - 3);
    };
    auto u = [](Centred c) { return c.x - 2 * c.y + 5; };
    auto w = [](Centred c) { return 3 * c.x + c.y - 4; };
    auto it = [=](Centred c) { return -(ix(c) * u(c) - iy(c) * w(c)); };
    const Products products{
        [=](Centred c) { return ix(c) * ix(c); },
        [=](Centred c) { return iy(c) * iy(c); },
        [=](Centred c) { return ix(c) * iy(c); },
        [=](Centred c) { return it(c) * ix(c); },
        [=](Centred c) { return it(c) * iy(c); },
    };
    FlowEngine engine;
    write(configured(engine, columns, lines), products);
    Params params{};
    EXPECT_TRUE(engine.fit_affine_model(params));
    expect_params(params, {1, -2, 5, 3, 1, -4}, 1e-3);
}

TEST(AffineModel, ConstantTimeProductsGiveATranslation) {
    const double translations[][2] = {{7, -3}, {-100, 250}, {0, 1}};
    for (const auto& t : translations) {
        const double a = t[0];
        const double b = t[1];
        FlowEngine engine;
        write(configured(engine, 8, 4),
              {one, one, zero, [a](Centred) { return -a; }, [b](Centred) { return b; }});
        Params params{};
        EXPECT_TRUE(engine.fit_affine_model(params));
        SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
        expect_params(params, {0, 0, a, 0, 0, b}, 1e-5 * std::max(1.0, std::fabs(a) + std::fabs(b)));
    }
}

TEST(AffineModel, TheValidityMaskPlaysNoPart) {
    FlowEngine engine;
    write(configured(engine, 8, 4),
          {one,
           one,
           zero,
           [](Centred c) { return -(3 + 2 * c.x - c.y); },
           [](Centred c) { return -5 + 4 * c.y; }});
    Params before{};
    ASSERT_TRUE(engine.fit_affine_model(before));
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            engine.writable(engine.validdatamask()).at(x, y) = (x + y) % 3 == 0 ? 255 : 0;
        }
    }
    Params after{};
    ASSERT_TRUE(engine.fit_affine_model(after));
    EXPECT_EQ(before, after);
}

TEST(AffineModel, SingularSystemsAreReported) {
    struct Case {
        const char* what;
        Products products;
    };
    const Case cases[] = {
        // S all zero: nothing to invert, and the product with b is zero.
        {"every product image zero", {zero, zero, zero, zero, zero}},
        // No vertical gradient anywhere: the equations of p4..p6 are all zero.
        {"no vertical gradient", {one, zero, zero, one, zero}},
    };
    for (const Case& c : cases) {
        FlowEngine engine;
        write(configured(engine, 8, 4), c.products);
        Params params;
        params.fill(-99.0f);
        EXPECT_FALSE(engine.fit_affine_model(params)) << c.what;
        for (float p : params) {
            EXPECT_TRUE(std::isfinite(p)) << c.what; // every value written, from the partial inverse
        }
    }
    FlowEngine engine;
    write(configured(engine, 8, 4), {zero, zero, zero, zero, zero});
    Params params;
    params.fill(-99.0f);
    EXPECT_FALSE(engine.fit_affine_model(params));
    EXPECT_EQ(params, (Params{}));
}

} // namespace
} // namespace dravix
