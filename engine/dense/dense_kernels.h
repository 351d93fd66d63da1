// The kernels of the dense flow: every loop over pixels the estimator runs, one table per instruction
// set. Each kernel computes eight lanes at a time with one IEEE single-precision operation per step,
// in one order fixed here, so every table gives the same bits; the plain table (lanes_scalar.h) is the
// reference the others are tested against.
//
// Rows of the estimator's planes carry a border of plane_border columns on each side; kernels that
// work on planes may read and write whole chunks of eight past a row's last column into it.
#pragma once

#include "../cpu_features.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dravix::dense {

inline constexpr std::int32_t patch_size = 8;
inline constexpr std::int32_t plane_border = 32;

// One placement of a patch: the later frame at the integer corner (column, row) of the displaced patch
// with the bilinear weights of its fraction, and the earlier frame's values and gradients at the patch.
// Every pointer is at the patch's top-left pixel; all planes share one stride (in floats).
struct PatchWarp {
    const float* later = nullptr;
    float fx = 0.0f; // fraction of the displacement to the right, 0 <= fx < 1
    float fy = 0.0f; // fraction downward
    const float* earlier = nullptr;
    const float* gx = nullptr;
    const float* gy = nullptr;
    std::ptrdiff_t stride = 0;
};

// The planes a patch adds its vote to, at its top-left pixel, with the same stride.
struct PatchVote {
    float* sum_u = nullptr;
    float* sum_v = nullptr;
    float* sum_w = nullptr;
    float* sum_c = nullptr;
    float* count = nullptr;
};

// One patch's whole search: the patch of the earlier frame at (px, py) with its structure tensor
// (floor added) and certainty, the later frame's plane, the start (u0, v0) and the search's limits.
struct PatchJob {
    const float* earlier = nullptr; // at the patch, as the gradients
    const float* gx = nullptr;
    const float* gy = nullptr;
    const float* later = nullptr; // the later frame's pixel (0, 0)
    std::ptrdiff_t stride = 0;
    std::int32_t px = 0;
    std::int32_t py = 0;
    std::int32_t width = 0; // of the level
    std::int32_t height = 0;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float u0 = 0.0f;
    float v0 = 0.0f;
    // Other starts (u, v) to weigh against (u0, v0): the coarser flow a little way off on each side, for
    // a patch near a motion boundary, where the coarser flow at its centre blends the two motions.
    float others[2 * 4] = {};
    std::int32_t other_count = 0; // 0..4
    float certainty = 0.0f;
    std::int32_t iterations = 0; // Gauss-Newton steps at most
    float settled_step = 0.0f;   // a step this small (|du| + |dv|, px) ends the search
};

// Internal linkage, as the kernels have (dense_stages.h): the AVX2 unit's copy can stand in for no other
// unit's.
namespace {

// The integer corner and fraction of a displaced coordinate, kept where the 9 x 9 footprint of the
// interpolation stays inside the plane's border (a non-finite position goes to the low end).
inline void place(float position, std::int32_t side, std::int32_t& corner, float& fraction) {
    const float low = static_cast<float>(-plane_border);
    const float high = static_cast<float>(side + plane_border - patch_size - 1);
    if (!(position >= low)) {
        position = low;
    }
    if (position > high) {
        position = high;
    }
    const float whole = std::floor(position);
    corner = static_cast<std::int32_t>(whole);
    fraction = position - whole;
}

// The placement of the job's patch displaced by (u, v).
inline PatchWarp aimed(const PatchJob& job, float u, float v) {
    PatchWarp warp;
    warp.earlier = job.earlier;
    warp.gx = job.gx;
    warp.gy = job.gy;
    warp.stride = job.stride;
    std::int32_t ix = 0;
    std::int32_t iy = 0;
    place(static_cast<float>(job.px) + u, job.width, ix, warp.fx);
    place(static_cast<float>(job.py) + v, job.height, iy, warp.fy);
    warp.later = job.later + iy * job.stride + ix;
    return warp;
}

} // namespace

struct DenseKernels {
    SimdLevel level = SimdLevel::scalar;
    // dst[x] = src[x] for the n pixels of a caller's frame row (read exactly, never past n).
    void (*widen_row)(const std::uint8_t* src, float* dst, std::int32_t n);
    // The next pyramid level's row: the four rows 2y-1 .. 2y+2 filtered by [1 3 3 1] / 8 down and
    // across, at every other column. `scratch` holds a row of the finer plane's size, border included
    // (its column sums, from column -8).
    void (*halve_row)(const std::array<const float*, 4>& rows, float* scratch, float* dst, std::int32_t n);
    // The 3x3 Sobel gradients divided by 8, from the rows above, at and below.
    void (*gradient_row)(
        const float* above, const float* row, const float* below, float* gx, float* gy, std::int32_t n);
    // The structure tensor of a patch: sum gx^2, sum gx gy, sum gy^2.
    void (*patch_tensor)(const float* gx, const float* gy, std::ptrdiff_t stride, float sums[3]);
    // With r = bilinear(later) - earlier over the patch: sum gx r, sum gy r, sum r^2.
    void (*patch_residual)(const PatchWarp& warp, float sums[3]);
    // Adds the patch's vector (u, v) to every pixel it covers in its rows first .. end - 1 (0 <= first
    // < end <= patch_size), weighted by 1 / max(1, |r|), and that weight times the patch's certainty c
    // to sum_c, one to count. A pixel's sums are the same bits whichever rows a call takes, so that
    // bands of rows can each add their share of a patch.
    void (*patch_vote)(const PatchWarp& warp,
                       const PatchVote& vote,
                       float u,
                       float v,
                       float c,
                       std::int32_t first,
                       std::int32_t end);
    // Searches the patch from the start, among (u0, v0) and the others, whose sum of squared differences
    // is the smallest (the first of equals): Gauss-Newton steps on the earlier frame's gradients, each
    // looking at the later frame where the patch has got to, until a step settles, the patch strays
    // more than a patch's side from its start or the steps run out; then gives in found (u, v) the
    // place of the smallest sum of squared differences seen, which the patch votes for (patch_vote at
    // aimed(job, u, v)).
    void (*patch_search)(const PatchJob& job, float found[2]);
    // u = sum_u / sum_w, v = sum_v / sum_w, c = sum_c / count, in place over the sums.
    void (*resolve_row)(
        float* sum_u, float* sum_v, const float* sum_w, float* sum_c, const float* count, std::int32_t n);
    // The smoothing of a level's flow by its confidence: cu = (c + floor) u, cv = (c + floor) v, w = c +
    // floor; the sums of `count` rows down each column; and, across a window of 2 reach + 1 of those
    // column sums, u = sum cu / sum w and v = sum cv / sum w.
    void (*weigh_row)(const float* u,
                      const float* v,
                      const float* c,
                      float* cu,
                      float* cv,
                      float* w,
                      std::int32_t n,
                      float floor);
    void (*column_sums)(const float* const* rows, std::int32_t count, float* out, std::int32_t n);
    void (*window_ratio)(const float* sum_cu,
                         const float* sum_cv,
                         const float* sum_w,
                         float* u,
                         float* v,
                         std::int32_t reach,
                         std::int32_t n);
    // Two output rows' worth of a bilinear doubling (pixel centres aligned): out gets 2n values from the
    // row `row` and its neighbour row `near` (the row above for even output rows, below for odd), each
    // times `scale`. Reads row[-1] and row[n + 7], near the same.
    void (*double_row)(const float* row, const float* near, float* out, std::int32_t n, float scale);
};

// The plain table, and the table of a level (the widest the build and the processor have at or below
// it). avx2_dense_kernels is defined only in the AVX2 unit.
const DenseKernels& scalar_dense_kernels();
const DenseKernels& avx2_dense_kernels();
const DenseKernels& dense_kernels(SimdLevel level);

} // namespace dravix::dense
