// The moment family: exact integer sums (checked against the plain definition, against identities that
// a rounded sum would break, and at the rounding of the final conversion), the fixed order of the 32F
// sums, central moments and their mass rule, invalid views, and the square of a 32F image.
#include "imaging/imaging.h"
#include "imaging/moments.h"
#include "imaging/moment_rows.h"
#include "imaging/moments_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace dravix::imaging {
namespace {

// Owns the pixels of a test image.
template <typename T>
struct Pixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<T> values;

    Pixels(std::int32_t w, std::int32_t h) : width(w), height(h), values(index(w, h, 0)) {}
    static std::size_t index(std::int32_t w, std::int32_t y, std::int32_t x) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    }
    T& at(std::int32_t x, std::int32_t y) { return values[index(width, y, x)]; }
    T get(std::int32_t x, std::int32_t y) const { return values[index(width, y, x)]; }
    ImageView<const T> view() const { return {width, height, values.data()}; }
    ImageView<T> mutable_view() { return {width, height, values.data()}; }
};

// Deterministic pixels; the same on every build.
class Lcg {
  public:
    explicit Lcg(std::uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 32);
    }

  private:
    std::uint64_t state_;
};

template <typename T>
Pixels<T> random_pixels(std::int32_t width, std::int32_t height, std::uint64_t seed) {
    Pixels<T> image(width, height);
    Lcg lcg(seed);
    for (T& v : image.values) {
        if constexpr (std::is_same_v<T, float>) {
            // Signed values over a wide range of magnitudes, so that the double sums round.
            const int exponent = static_cast<int>(lcg.next() % 40) - 20;
            const float mantissa = static_cast<float>(static_cast<std::int32_t>(lcg.next() >> 8) - (1 << 23));
            v = std::ldexp(mantissa, exponent - 23);
        } else {
            v = static_cast<T>(lcg.next()); // every bit pattern, -32768 included
        }
    }
    return image;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every path this processor can run (the best of them is the one the passes choose by themselves).
std::vector<SimdLevel> runnable_paths() {
    std::vector<SimdLevel> paths = {SimdLevel::scalar};
    for (SimdLevel path : {SimdLevel::sse2, SimdLevel::avx2}) {
        if (usable_simd_level(path) == path) {
            paths.push_back(path);
        }
    }
    return paths;
}

const char* path_name(SimdLevel path) {
    switch (path) {
    case SimdLevel::scalar:
        return "scalar";
    case SimdLevel::sse2:
        return "sse2";
    case SimdLevel::avx2:
        break;
    }
    return "avx2";
}

template <typename T>
void expect_fast_matches_reference(const Pixels<T>& image) {
    for (SimdLevel path : runnable_paths()) {
        for (int order = 0; order <= max_moment_order; ++order) {
            MomentState fast;
            MomentState reference;
            ASSERT_TRUE(detail::moments(image.view(), fast, order, path));
            ASSERT_TRUE(moments_reference(image.view(), reference, order));
            EXPECT_EQ(fast.order, order);
            for (int slot = 0; slot < 10; ++slot) {
                EXPECT_TRUE(same_bits(fast.spatial[static_cast<std::size_t>(slot)],
                                      reference.spatial[static_cast<std::size_t>(slot)]))
                    << image.width << " x " << image.height << " " << path_name(path) << " order " << order
                    << " slot " << slot << ": " << fast.spatial[static_cast<std::size_t>(slot)] << " vs "
                    << reference.spatial[static_cast<std::size_t>(slot)];
            }
        }
    }
}

// Widths around the vector chunk (32 columns), the block of chunks (1024) and the span (2048 columns),
// and narrow ones.
const std::int32_t probe_widths[] = {1, 3, 4, 7, 31, 32, 33, 63, 64, 95, 1024, 1057, 2047, 2048, 2049, 4127};

TEST(Moments, FastPassesMatchThePlainDefinitionBitForBit) {
    std::uint64_t seed = 1;
    for (std::int32_t width : probe_widths) {
        // Heights that leave rows over after the groups of two and four rows of the 32F passes.
        const std::int32_t height = width > 100 ? 3 : 7;
        SCOPED_TRACE(testing::Message() << "width " << width);
        expect_fast_matches_reference(random_pixels<std::uint8_t>(width, height, seed++));
        expect_fast_matches_reference(random_pixels<std::int16_t>(width, height, seed++));
        expect_fast_matches_reference(random_pixels<float>(width, height, seed++));
    }
}

TEST(Moments, ExtremeRowsStayExactOnEveryPath) {
    // Rows that drive the vector lanes to their bounds: every pixel at an extreme, or the sign of each
    // pixel following its column's weight within a chunk (u = x mod 32 - 16) or its chunk's position,
    // over rows long enough to fill whole blocks of chunks and spans.
    const struct {
        const char* what;
        std::int16_t (*value)(std::int32_t x);
    } patterns[] = {
        {"all -32768", [](std::int32_t) { return std::int16_t{-32768}; }},
        {"all 32767", [](std::int32_t) { return std::int16_t{32767}; }},
        {"sign of u",
         [](std::int32_t x) { return x % 32 >= 16 ? std::int16_t{32767} : std::int16_t{-32768}; }},
        {"sign against u",
         [](std::int32_t x) { return x % 32 >= 16 ? std::int16_t{-32768} : std::int16_t{32767}; }},
        {"sign of the chunk",
         [](std::int32_t x) { return (x / 32) % 2 == 0 ? std::int16_t{-32768} : std::int16_t{32767}; }},
    };
    for (const auto& pattern : patterns) {
        for (std::int32_t width : {1024, 2048, 3 * 1024 + 33}) {
            SCOPED_TRACE(testing::Message() << pattern.what << ", width " << width);
            Pixels<std::int16_t> image(width, 2);
            Pixels<std::uint8_t> bytes(width, 2);
            for (std::int32_t y = 0; y < 2; ++y) {
                for (std::int32_t x = 0; x < width; ++x) {
                    image.at(x, y) = pattern.value(x);
                    bytes.at(x, y) = pattern.value(x) < 0 ? 0 : 255;
                }
            }
            expect_fast_matches_reference(image);
            expect_fast_matches_reference(bytes);
        }
    }
}

TEST(Moments, RowRoutinesFedByAnyCallerGiveTheWholeImagePass) {
    // Rows of three 32F images summed side by side, and 8U and 16S rows one at a time, as a frame pass
    // feeds them: each image's sums must be its whole-image pass, bit for bit, on every path.
    const std::int32_t width = 101;
    const std::int32_t height = 9;
    const Pixels<float> f[3] = {random_pixels<float>(width, height, 11),
                                random_pixels<float>(width, height, 12),
                                random_pixels<float>(width, height, 13)};
    const Pixels<std::int16_t> s16 = random_pixels<std::int16_t>(width, height, 14);
    const Pixels<std::uint8_t> u8 = random_pixels<std::uint8_t>(width, height, 15);
    for (SimdLevel path : runnable_paths()) {
        for (int order = 0; order <= max_moment_order; ++order) {
            SCOPED_TRACE(testing::Message() << path_name(path) << " order " << order);
            FloatMomentSums fs[3];
            IntegerMomentSums is16;
            IntegerMomentSums is8;
            for (FloatMomentSums& sums : fs) {
                ASSERT_TRUE(begin_moments(sums, order, width, path));
            }
            ASSERT_TRUE(begin_moments(is16, order, width, path));
            ASSERT_TRUE(begin_moments(is8, order, width, path));
            for (std::int32_t y = 0; y < height; ++y) {
                FloatMomentSums* const targets[3] = {&fs[0], &fs[1], &fs[2]};
                const float* const rows[3] = {f[0].view().row(y), f[1].view().row(y), f[2].view().row(y)};
                add_rows(targets, rows);
                add_row(is16, s16.view().row(y));
                add_row(is8, u8.view().row(y));
            }
            const auto expect_same = [&](const auto& sums, const auto& image, const char* what) {
                MomentState cached;
                MomentState whole;
                finish_moments(sums, cached);
                ASSERT_TRUE(moments(image.view(), whole, order));
                EXPECT_EQ(cached.order, order);
                for (int slot = 0; slot < 10; ++slot) {
                    EXPECT_TRUE(same_bits(cached.spatial[static_cast<std::size_t>(slot)],
                                          whole.spatial[static_cast<std::size_t>(slot)]))
                        << what << " slot " << slot;
                }
            };
            expect_same(fs[0], f[0], "32F first");
            expect_same(fs[1], f[1], "32F second");
            expect_same(fs[2], f[2], "32F third");
            expect_same(is16, s16, "16S");
            expect_same(is8, u8, "8U");
        }
    }
}

TEST(Moments, RowRoutinesRefuseMismatchedSums) {
    const Pixels<float> image = random_pixels<float>(8, 1, 3);
    FloatMomentSums a;
    FloatMomentSums b;
    FloatMomentSums not_begun;
    ASSERT_TRUE(begin_moments(a, 1, 8, best_simd_level()));
    ASSERT_TRUE(begin_moments(b, 2, 8, best_simd_level()));
    EXPECT_FALSE(begin_moments(not_begun, 4, 8, best_simd_level()));
    EXPECT_FALSE(begin_moments(not_begun, 0, -1, best_simd_level()));
    const float* const rows[5] = {image.values.data(),
                                  image.values.data(),
                                  image.values.data(),
                                  image.values.data(),
                                  image.values.data()};
    FloatMomentSums* const orders_differ[2] = {&a, &b};
    FloatMomentSums* const one_not_begun[2] = {&a, &not_begun};
    FloatMomentSums* const too_many[5] = {&a, &a, &a, &a, &a};
    add_rows(orders_differ, std::span<const float* const>(rows, 2));
    add_rows(one_not_begun, std::span<const float* const>(rows, 2));
    add_rows(too_many, rows);
    add_rows(std::span<FloatMomentSums* const>(too_many, 2), std::span<const float* const>(rows, 3));
    EXPECT_EQ(a.rows, 0);
    EXPECT_EQ(b.rows, 0);
    IntegerMomentSums never;
    const std::int16_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    add_row(never, row);
    EXPECT_EQ(never.rows, 0);
    MomentState state;
    finish_moments(never, state);
    EXPECT_EQ(state.order, -1);
}

TEST(Moments, SmallFixturesOfEachDepth) {
    // 3 x 2, x the column and y the row from the top-left; the sums are small enough to check by hand.
    //   row 0:  1   2   3
    //   row 1:  4   5   6
    const double expected[10] = {21,  // M00
                                 25,  // M10 = 0*5 + 1*7 + 2*9
                                 15,  // M01 = 4 + 5 + 6
                                 43,  // M20 = 1*7 + 4*9
                                 17,  // M11 = 1*5 + 2*6
                                 15,  // M02
                                 79,  // M30 = 1*7 + 8*9
                                 29,  // M21 = 1*5 + 4*6
                                 17,  // M12
                                 15}; // M03
    Pixels<std::uint8_t> u8(3, 2);
    Pixels<std::int16_t> s16(3, 2);
    Pixels<float> f32(3, 2);
    for (int i = 0; i < 6; ++i) {
        u8.values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
        s16.values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
        f32.values[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    }
    MomentState a;
    MomentState b;
    MomentState c;
    ASSERT_TRUE(moments(u8.view(), a));
    ASSERT_TRUE(moments(s16.view(), b));
    ASSERT_TRUE(moments(f32.view(), c));
    for (int m = 0; m <= 3; ++m) {
        for (int n = 0; m + n <= 3; ++n) {
            const double want = expected[moment_slot(m, n)];
            EXPECT_EQ(spatial_moment(a, m, n), want) << "8U M" << m << n;
            EXPECT_EQ(spatial_moment(b, m, n), want) << "16S M" << m << n;
            EXPECT_EQ(spatial_moment(c, m, n), want) << "32F M" << m << n;
        }
    }
    // Negative 16S values, the extremes included: -32768 at (1, 0), 32767 at (2, 1).
    Pixels<std::int16_t> signed16(3, 2);
    signed16.at(0, 0) = -7;
    signed16.at(1, 0) = -32768;
    signed16.at(2, 1) = 32767;
    EXPECT_EQ(spatial_moment(signed16.view(), 0, 0), -8.0);
    EXPECT_EQ(spatial_moment(signed16.view(), 1, 0), -32768.0 + 2 * 32767.0);
    EXPECT_EQ(spatial_moment(signed16.view(), 0, 1), 32767.0);
    EXPECT_EQ(spatial_moment(signed16.view(), 3, 0), -32768.0 + 8 * 32767.0);
    EXPECT_EQ(spatial_moment(signed16.view(), 2, 1), 4 * 32767.0);
}

TEST(Moments, IntegerSumsAreExactWhereDoubleSumsWouldLoseTheAnswer) {
    // Two rows of 65537 columns: in M(3,0) the pixel at x = 65536 weighs 2^48 * 32767, and the next row
    // takes it away again. A sum in double loses the 1 of (1, 0) against it; the exact sum is 1.
    Pixels<std::int16_t> image(65537, 2);
    image.at(1, 0) = 1;
    image.at(65536, 0) = 32767;
    image.at(65536, 1) = -32767;
    MomentState state;
    ASSERT_TRUE(moments(image.view(), state));
    EXPECT_EQ(spatial_moment(state, 0, 0), 1.0);
    EXPECT_EQ(spatial_moment(state, 1, 0), 1.0);
    EXPECT_EQ(spatial_moment(state, 2, 0), 1.0);
    EXPECT_EQ(spatial_moment(state, 3, 0), 1.0);
    EXPECT_EQ(spatial_moment(state, 2, 1), -32767.0 * 0x1p32);
    EXPECT_EQ(spatial_moment(state, 0, 3), -32767.0);

    // One row of 2^20 pixels of 255: M(3,0) = 255 * (W (W - 1) / 2)^2 = 2^38 * 255 * (2^40 - 2^21 + 1),
    // which a double holds exactly although its partial sums in double would not.
    Pixels<std::uint8_t> row(1 << 20, 1);
    std::fill(row.values.begin(), row.values.end(), std::uint8_t{255});
    const std::int64_t odd_part = 255 * ((std::int64_t{1} << 40) - (std::int64_t{1} << 21) + 1);
    EXPECT_EQ(spatial_moment(row.view(), 3, 0), std::ldexp(static_cast<double>(odd_part), 38));
    EXPECT_EQ(spatial_moment(row.view(), 0, 0), 255.0 * (1 << 20));
}

TEST(Moments, ExactSumIsRoundedOnceToNearestEven) {
    // M(3,0) of one row: 32767 at x = 65536 gives 32767 * 2^48 (an even multiple of the double spacing
    // 1024 there); small pixels add exactly known amounts below one spacing.
    struct Case {
        const char* what;
        std::int16_t sign;
        std::int16_t at1; // pixel at x = 1 adds at1
        std::int16_t at8; // pixel at x = 8 adds 512 * at8
        double excess;    // expected result minus 32767 * 2^48, times sign
    };
    const Case cases[] = {
        {"1 below half a spacing rounds down", 1, 1, 0, 0.0},
        {"exactly half, to the even neighbour below", 1, 0, 1, 0.0},
        {"just over half rounds up", 1, 1, 1, 1024.0},
        {"one and a half, to the even neighbour above", 1, 0, 3, 2048.0},
        {"negative sums round the same way", -1, 1, 1, 1024.0},
    };
    for (const Case& c : cases) {
        Pixels<std::int16_t> image(65537, 1);
        image.at(65536, 0) = static_cast<std::int16_t>(c.sign * 32767);
        image.at(1, 0) = static_cast<std::int16_t>(c.sign * c.at1);
        image.at(8, 0) = static_cast<std::int16_t>(c.sign * c.at8);
        EXPECT_EQ(spatial_moment(image.view(), 3, 0), c.sign * (32767.0 * 0x1p48 + c.excess)) << c.what;
    }
}

TEST(Moments, IntegerResultsDoNotDependOnSummationOrder) {
    // The transpose sums the same terms in a different order, across vector chunks and spans one way
    // and along rows the other: M(m, n) of the image must be M(n, m) of its transpose, bit for bit,
    // although these sums are far beyond 2^53.
    const std::int32_t w = 4200;
    const std::int32_t h = 37;
    const Pixels<std::int16_t> image = random_pixels<std::int16_t>(w, h, 99);
    const Pixels<std::uint8_t> bytes = random_pixels<std::uint8_t>(w, h, 98);
    Pixels<std::int16_t> transposed(h, w);
    Pixels<std::uint8_t> transposed_bytes(h, w);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            transposed.at(y, x) = image.get(x, y);
            transposed_bytes.at(y, x) = bytes.get(x, y);
        }
    }
    MomentState a;
    MomentState b;
    MomentState c;
    MomentState d;
    ASSERT_TRUE(moments(image.view(), a));
    ASSERT_TRUE(moments(transposed.view(), b));
    ASSERT_TRUE(moments(bytes.view(), c));
    ASSERT_TRUE(moments(transposed_bytes.view(), d));
    EXPECT_GT(std::fabs(spatial_moment(a, 3, 0)), 0x1p54);
    for (int m = 0; m <= 3; ++m) {
        for (int n = 0; m + n <= 3; ++n) {
            EXPECT_TRUE(same_bits(spatial_moment(a, m, n), spatial_moment(b, n, m))) << "16S M" << m << n;
            EXPECT_TRUE(same_bits(spatial_moment(c, m, n), spatial_moment(d, n, m))) << "8U M" << m << n;
        }
    }
}

TEST(Moments, FloatSumsFollowTheDocumentedOrderOnEveryBuild) {
    // Golden values of a fixed image: they pin the summation order of moments.h on every build. If they
    // change, confirm that the change of order was intended.
    const Pixels<float> image = random_pixels<float>(37, 5, 2024);
    MomentState state;
    ASSERT_TRUE(moments(image.view(), state));
    const double golden[10] = {
        0x1.ac395c446f882p+18,  // M00
        0x1.67ae50c5190e4p+22,  // M10
        0x1.37f33bb0ca43cp+20,  // M01
        0x1.2fb7806cd4fdep+26,  // M20
        0x1.9681a738268ap+22,   // M11
        0x1.c97c71abe4674p+21,  // M02
        0x1.9cfd52b180028p+29,  // M30
        -0x1.42345f070dcdcp+26, // M21
        0x1.4148d493f154p+22,   // M12
        0x1.408105c18798fp+23,  // M03
    };
    for (int slot = 0; slot < 10; ++slot) {
        EXPECT_TRUE(same_bits(state.spatial[static_cast<std::size_t>(slot)], golden[slot]))
            << "slot " << slot << ": " << std::hexfloat << state.spatial[static_cast<std::size_t>(slot)];
    }
}

TEST(Moments, LowerOrdersComeOutTheSameWhateverTheOrderAsked) {
    const Pixels<float> image = random_pixels<float>(101, 7, 5);
    MomentState full;
    ASSERT_TRUE(moments(image.view(), full, 3));
    for (int order = 0; order < 3; ++order) {
        MomentState partial;
        ASSERT_TRUE(moments(image.view(), partial, order));
        for (int m = 0; m <= 3; ++m) {
            for (int n = 0; m + n <= 3; ++n) {
                if (m + n <= order) {
                    EXPECT_TRUE(same_bits(spatial_moment(partial, m, n), spatial_moment(full, m, n)));
                } else {
                    EXPECT_EQ(spatial_moment(partial, m, n), 0.0) << "not computed, reads 0";
                }
            }
        }
    }
}

TEST(Moments, CentralMomentsAboutTheImagesOwnCentroid) {
    // Mass 4 at (0, 0), (1, 2) and twice at (3, 1): centroid (1.75, 1), dyadic, so the definition
    // summed directly is exact and must match the identities exactly.
    const struct {
        std::int32_t x, y;
        int value;
    } pixels[] = {{0, 0, 1}, {1, 2, 1}, {3, 1, 2}};
    const double cx = 1.75;
    const double cy = 1.0;
    Pixels<std::uint8_t> u8(4, 3);
    Pixels<std::int16_t> s16(4, 3);
    Pixels<float> f32(4, 3);
    for (const auto& p : pixels) {
        u8.at(p.x, p.y) = static_cast<std::uint8_t>(p.value);
        s16.at(p.x, p.y) = static_cast<std::int16_t>(p.value);
        f32.at(p.x, p.y) = static_cast<float>(p.value);
    }
    for (int m = 0; m <= 3; ++m) {
        for (int n = 0; m + n <= 3; ++n) {
            double want = 0.0;
            for (const auto& p : pixels) {
                want += std::pow(p.x - cx, m) * std::pow(p.y - cy, n) * p.value;
            }
            EXPECT_EQ(central_moment(u8.view(), m, n), want) << "8U mu" << m << n;
            EXPECT_EQ(central_moment(s16.view(), m, n), want) << "16S mu" << m << n;
            EXPECT_EQ(central_moment(f32.view(), m, n), want) << "32F mu" << m << n;
        }
    }
}

TEST(Moments, CentralMomentsNeedAPositiveMass) {
    // No centroid without a strictly positive mass: every central moment but mu00 reads 0.
    Pixels<std::int16_t> negative(4, 2);
    negative.at(1, 1) = -5;
    negative.at(3, 0) = 2;
    Pixels<float> not_a_number(4, 2);
    not_a_number.at(2, 1) = std::numeric_limits<float>::quiet_NaN();
    Pixels<float> zero(4, 2);
    EXPECT_EQ(central_moment(negative.view(), 0, 0), -3.0);
    EXPECT_TRUE(std::isnan(central_moment(not_a_number.view(), 0, 0)));
    for (int m = 0; m <= 3; ++m) {
        for (int n = 0; m + n <= 3; ++n) {
            if (m + n == 0) {
                continue;
            }
            EXPECT_EQ(central_moment(negative.view(), m, n), 0.0) << "negative mass, mu" << m << n;
            EXPECT_EQ(central_moment(not_a_number.view(), m, n), 0.0) << "NaN mass, mu" << m << n;
            EXPECT_EQ(central_moment(zero.view(), m, n), 0.0) << "zero mass, mu" << m << n;
        }
    }
}

TEST(Moments, InvalidViewsAndOrdersLeaveAnEmptyState) {
    std::int16_t storage[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        ImageView<const std::int16_t> view;
        int order;
    };
    const Case cases[] = {
        {"negative width", {-2, 2, storage}, 2},
        {"negative height", {2, -2, storage}, 2},
        {"null pixels", {2, 2, nullptr}, 2},
        {"more pixels than any image", {1 << 15, 1 << 14, storage}, 2}, // never read: refused first
        {"order above 3", {2, 2, storage}, 4},
        {"negative order", {2, 2, storage}, -1},
    };
    for (const Case& c : cases) {
        MomentState state;
        state.order = 2;
        state.spatial.fill(7.0);
        EXPECT_FALSE(moments(c.view, state, c.order)) << c.what;
        EXPECT_EQ(state.order, -1) << c.what;
        for (double v : state.spatial) {
            EXPECT_EQ(v, 0.0) << c.what;
        }
        if (c.order >= 0 && c.order <= max_moment_order) {
            EXPECT_EQ(spatial_moment(c.view, 0, 0), 0.0) << c.what;
        }
    }
    // No pixels at all is an image whose moments are all 0.
    MomentState empty;
    EXPECT_TRUE(moments(ImageView<const float>{0, 5, nullptr}, empty));
    EXPECT_EQ(empty.order, 3);
    EXPECT_EQ(spatial_moment(empty, 0, 0), 0.0);
    // Orders a state does not hold read 0.
    MomentState held;
    ASSERT_TRUE(moments(ImageView<const std::int16_t>{2, 2, storage}, held, 1));
    EXPECT_EQ(spatial_moment(held, 1, 0), 2.0 + 4.0);
    EXPECT_EQ(spatial_moment(held, 2, 0), 0.0);
    EXPECT_EQ(spatial_moment(held, -1, 1), 0.0);
    EXPECT_EQ(central_moment(held, 1, 1), 0.0);
}

TEST(Square32f, SquaresEachPixelInPlaceOrNot) {
    const float inf = std::numeric_limits<float>::infinity();
    Pixels<float> src(5, 1);
    src.values = {-3.0f, 0.5f, 1e30f, -inf, std::numeric_limits<float>::quiet_NaN()};
    Pixels<float> dst(5, 1);
    square(src.view(), dst.mutable_view());
    EXPECT_EQ(dst.values[0], 9.0f);
    EXPECT_EQ(dst.values[1], 0.25f);
    EXPECT_EQ(dst.values[2], inf);
    EXPECT_EQ(dst.values[3], inf);
    EXPECT_TRUE(std::isnan(dst.values[4]));
    square(src.view(), src.mutable_view());
    EXPECT_EQ(src.values[0], 9.0f);

    // A size mismatch writes nothing.
    Pixels<float> other(4, 1);
    other.values = {1.0f, 2.0f, 3.0f, 4.0f};
    square(dst.view(), other.mutable_view());
    EXPECT_EQ(other.values, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
}

} // namespace
} // namespace dravix::imaging
