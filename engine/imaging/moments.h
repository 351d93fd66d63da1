// The moment family of the image-primitive layer.
//
// Spatial moment M(m, n) = sum over all pixels of x^m * y^n * P(x, y), with x the column and y the row,
// both from 0 at the top-left pixel. Central moment mu(m, n) = the same sum of (x - cx)^m * (y - cy)^n *
// P(x, y) about the centroid cx = M(1,0) / M(0,0), cy = M(0,1) / M(0,0) of the same image. One pass
// over an image fills a MomentState with every spatial moment up to a chosen order (at most 3); the
// accessors read single moments from it.
//
// What is exact, and what is fixed, so that every build gives the same bits:
// - 8U and 16S images: each spatial moment is summed exactly in integers (nothing is rounded and nothing
//   can overflow for any image of up to max_image_pixels pixels), then that exact integer is rounded
//   once to the nearest double, ties to even. Below 2^53 in magnitude the double is the moment itself.
//   The result depends on the image alone: not on summation order, vector width, compiler or build.
// - 32F images: sums in double in one fixed order, which the vector code and the scalar code follow
//   operation for operation (contraction into fused multiply-adds is off in every build):
//     each pixel value p is widened to double (exactly); with x as a double the terms of orders 0 to 3
//     are p, x*p, x*(x*p), x*(x*(x*p)); in each row, term k of column x is added to accumulator
//     (k, x mod 4), columns from left to right, and the row sum is s_k = (acc0 + acc1) + (acc2 + acc3);
//     rows are added from the top: M(k,0) += s_k, M(k,1) += y*s_k, M(k,2) += y*(y*s_k),
//     M(0,3) += y*(y*(y*s_0)), with y as a double.
//   These are rounded sums, not exact ones, but the same bits on every build.
// - A moment of a lower order comes out the same, bit for bit, whatever order the pass was asked for.
// - Central moments follow from the spatial ones by the fixed formulas of central_moment.
#pragma once

#include "../image.h"

#include <array>
#include <cstdint>

namespace dravix::imaging {

inline constexpr int max_moment_order = 3;

// Position of M(m, n) in MomentState::spatial: by order m + n, then by n.
constexpr int moment_slot(int m, int n) {
    return (m + n) * (m + n + 1) / 2 + n;
}

struct MomentState {
    int order = -1;                   // the highest order the last pass computed; -1 when empty
    std::array<double, 10> spatial{}; // M(m, n) at moment_slot(m, n); 0 above `order`
};

// One pass over the image: every M(m, n) with m + n <= order. A view of no pixels has all moments 0.
// Returns false, leaving an empty state (order -1, all 0), when order is outside 0..3 or the view is
// not an image: a negative size, null pixels with a positive size, or more than max_image_pixels pixels.
bool moments(ImageView<const std::uint8_t> image, MomentState& state, int order = max_moment_order);
bool moments(ImageView<const std::int16_t> image, MomentState& state, int order = max_moment_order);
bool moments(ImageView<const float> image, MomentState& state, int order = max_moment_order);

// M(m, n) from a state; 0 when m or n is negative or m + n is above the state's order.
double spatial_moment(const MomentState& state, int m, int n);

// mu(m, n) from a state, by the standard identities (cx, cy the centroid):
//   mu00 = M00                      mu10 = mu01 = 0
//   mu20 = M20 - cx*M10             mu11 = M11 - cx*M01              mu02 = M02 - cy*M01
//   mu30 = M30 - 3*cx*M20 + 2*cx*cx*M10
//   mu21 = M21 - 2*cx*M11 - cy*M20 + 2*cx*cx*M01
//   mu12 = M12 - 2*cy*M11 - cx*M02 + 2*cy*cy*M10
//   mu03 = M03 - 3*cy*M02 + 2*cy*cy*M01
// evaluated left to right as written. The centroid needs a mass: when M00 is not strictly positive
// (zero, negative or NaN) every central moment but mu00 is 0. Also 0 where spatial_moment would be.
double central_moment(const MomentState& state, int m, int n);

// Single moments: a pass of order m + n, then the accessor. 0 for a view that is not an image.
double spatial_moment(ImageView<const std::uint8_t> image, int m, int n);
double spatial_moment(ImageView<const std::int16_t> image, int m, int n);
double spatial_moment(ImageView<const float> image, int m, int n);
double central_moment(ImageView<const std::uint8_t> image, int m, int n);
double central_moment(ImageView<const std::int16_t> image, int m, int n);
double central_moment(ImageView<const float> image, int m, int n);

// The same passes written plainly, pixel by pixel: for 8U and 16S the exact sum of every term, for 32F
// the order above as a scalar loop. Slow; kept to check the fast passes against, bit for bit.
bool moments_reference(ImageView<const std::uint8_t> image, MomentState& state, int order = max_moment_order);
bool moments_reference(ImageView<const std::int16_t> image, MomentState& state, int order = max_moment_order);
bool moments_reference(ImageView<const float> image, MomentState& state, int order = max_moment_order);

} // namespace dravix::imaging
