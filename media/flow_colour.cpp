#include "dravix/media/flow_colour.h"

#include "colour_wheel.h"
#include "dravix/media/error.h"
#include "dravix/media/frame_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

std::size_t checked_count(const char* what, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > max_frame_pixels) {
        throw Error(std::string(what) + ": a " + std::to_string(width) + "x" + std::to_string(height) +
                    " flow field is not allowed (each side positive, at most " +
                    std::to_string(max_frame_pixels) + " pixels)");
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

} // namespace

void colour_code_flow(const float* u,
                      const float* v,
                      const std::uint8_t* valid,
                      std::int32_t width,
                      std::int32_t height,
                      float max_radius,
                      std::uint8_t* rgb_out) {
    const std::size_t count = checked_count("colour coding", width, height);
    if (u == nullptr || v == nullptr || rgb_out == nullptr) {
        throw Error("colour coding: the u, v and output buffers are required");
    }
    if (!(max_radius > 0.0f) || !std::isfinite(max_radius)) {
        throw Error("colour coding: the maximum radius must be positive and finite, not " +
                    std::to_string(max_radius));
    }
    detail::flow_colours(u, v, valid, count, max_radius, rgb_out);
}

float robust_max_radius(const float* u,
                        const float* v,
                        const std::uint8_t* valid,
                        std::int32_t width,
                        std::int32_t height,
                        float quantile) {
    const std::size_t count = checked_count("maximum radius", width, height);
    if (u == nullptr || v == nullptr) {
        throw Error("maximum radius: the u and v buffers are required");
    }
    if (!(quantile > 0.0f && quantile <= 1.0f)) {
        throw Error("maximum radius: the quantile must lie in (0, 1], not " + std::to_string(quantile));
    }
    // The radius of each valid, known vector is float(hypot(u, v)) (the documented value), and the
    // answer is the one at rank ceil(q n) - 1 among them. hypot is slow. u^2 + v^2 in double (each
    // square exact, no underflow for float inputs) is within 2^-52 of the true square, and hypot
    // within one float step of the true length once rounded to float; so the rank is found among the
    // squares, then only the few vectors whose square lies within 2^-18 of that one (far more than
    // either error) get their hypot, and the answer is the one at the same rank among those: every
    // vector below that band is shorter than all of them, every one above it longer.
    //
    // The kept vectors are gathered first: most of a flow field is invalid.
    const std::unique_ptr<std::uint32_t[]> index(new std::uint32_t[count]);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Eight invalid vectors in a row are passed over at once.
        if (valid != nullptr && i % 8 == 0 && count - i >= 8 && detail::all_zero8(valid + i)) {
            i += 7;
            continue;
        }
        index[n] = static_cast<std::uint32_t>(i);
        // Written always, kept only when it counts: no branch on the data.
        const bool counts = detail::known_flow(u[i], v[i]);
        n += static_cast<std::size_t>((valid == nullptr || valid[i] != 0) & counts);
    }
    if (n == 0) {
        return 1.0f;
    }
    const auto square_of = [&](std::size_t k) {
        const double x = u[index[k]];
        const double y = v[index[k]];
        return x * x + y * y;
    };
    std::vector<double> squares(n);
    for (std::size_t k = 0; k < n; ++k) {
        squares[k] = square_of(k);
    }
    // The rank below which `quantile` of the radii lie: ceil(q n) - 1, at least 0.
    const double rank = std::ceil(static_cast<double>(quantile) * static_cast<double>(n)) - 1.0;
    const auto at = static_cast<std::size_t>(std::clamp(rank, 0.0, static_cast<double>(n - 1)));
    // The squares are reordered; the band is found again from the vectors, whose squares come out the
    // same (no contraction).
    std::nth_element(squares.begin(), squares.begin() + static_cast<std::ptrdiff_t>(at), squares.end());
    const double low = squares[at] * (1.0 - 0x1p-18);
    const double high = squares[at] * (1.0 + 0x1p-18);
    std::size_t below = 0;
    std::vector<float> band;
    for (std::size_t k = 0; k < n; ++k) {
        const double square = square_of(k);
        below += static_cast<std::size_t>(square < low);
        if (square >= low && square <= high) {
            band.push_back(static_cast<float>(
                std::hypot(static_cast<double>(u[index[k]]), static_cast<double>(v[index[k]]))));
        }
    }
    std::sort(band.begin(), band.end());
    const float radius = band[at - below];
    return radius > 0.0f ? radius : 1.0f;
}

} // namespace dravix::media
