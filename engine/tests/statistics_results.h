// Everything the six statistics operations return and store after a frame, taken in one go and
// compared bit for bit: the frame-sums tests (sums against passes) and the threaded tests (several
// threads against one) compare engines by it.
#pragma once

#include <dravix/flow_engine.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace dravix::testing {

// Everything the six operations return and store.
struct Results {
    std::array<double, 2> flow_mean{}, flow_variance{}, spatial_mean{}, spatial_variance{};
    std::array<double, 6> energy{};
    std::array<float, 6> fit{};
    bool fitted = false;
    double count = 0, mean_h = 0, mean_v = 0, mass = 0;
};

// Each mean before its variance, the images handed over through the const views, as the component
// does.
inline Results all_statistics(FlowEngine& e) {
    const FlowEngine& r = e;
    Results s;
    EXPECT_TRUE(e.flow_mean(r.horzflow(), r.vertflow(), s.flow_mean[0], s.flow_mean[1]));
    EXPECT_TRUE(e.flow_variance(r.horzflow(), r.vertflow(), s.flow_variance[0], s.flow_variance[1]));
    EXPECT_TRUE(e.spatial_mean(r.flowmagnitude(), s.spatial_mean[0], s.spatial_mean[1]));
    EXPECT_TRUE(e.spatial_variance(r.flowmagnitude(), s.spatial_variance[0], s.spatial_variance[1]));
    EXPECT_TRUE(e.energy_statistics(s.energy));
    s.fitted = e.fit_affine_model(s.fit);
    s.count = e.valid_pixel_count();
    s.mean_h = e.mean_horzflow();
    s.mean_v = e.mean_vertflow();
    s.mass = e.magnitude_mass();
    return s;
}

template <typename T, std::size_t N>
inline bool same_bits(const std::array<T, N>& a, const std::array<T, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(T) * N) == 0;
}

inline bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline ::testing::AssertionResult same_results(const Results& a, const Results& b) {
    const struct {
        const char* name;
        bool same;
    } checks[] = {
        {"flow_mean", same_bits(a.flow_mean, b.flow_mean)},
        {"flow_variance", same_bits(a.flow_variance, b.flow_variance)},
        {"spatial_mean", same_bits(a.spatial_mean, b.spatial_mean)},
        {"spatial_variance", same_bits(a.spatial_variance, b.spatial_variance)},
        {"energy_statistics", same_bits(a.energy, b.energy)},
        {"fit_affine_model", same_bits(a.fit, b.fit) && a.fitted == b.fitted},
        {"stored count and means",
         same_bits(a.count, b.count) && same_bits(a.mean_h, b.mean_h) && same_bits(a.mean_v, b.mean_v)},
        {"stored mass", same_bits(a.mass, b.mass)},
    };
    for (const auto& c : checks) {
        if (!c.same) {
            return ::testing::AssertionFailure() << c.name << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace dravix::testing
