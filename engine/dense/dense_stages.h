// The dense-flow kernels written once over a lane backend L (lanes_*.h): L::F8 holds eight floats and
// every operation acts lane by lane, except pair_sums, store_interleaved and totals, which move lanes
// in one fixed pattern. Sums over a patch keep one partial sum per lane and add the lanes in one fixed
// tree (totals), so every backend rounds the same way. Included by each kernel unit into an anonymous
// namespace.
#pragma once

#include "dense_kernels.h"

#include <cmath>
#include <limits>

namespace dravix::dense {
namespace {

template <class L>
void widen_row(const std::uint8_t* src, float* dst, std::int32_t n) {
    std::int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        L::store(dst + x, L::widen(src + x));
    }
    // The caller's row has no border to read into, so the remainder goes one pixel at a time: with
    // n = 19 the chunks cover 0..15 and this loop 16..18.
    for (; x < n; ++x) {
        dst[x] = static_cast<float>(src[x]);
    }
}

template <class L>
void halve_row(const std::array<const float*, 4>& rows, float* scratch, float* dst, std::int32_t n) {
    const auto three = L::splat(3.0f);
    // The weights 1 3 3 1 sum to 8 in each direction, so both divisions are done at once at the
    // end by 1 / 64. A flat area of 80 gives 640 down the columns, 5120 across them, and 80 again.
    const auto scale = L::splat(1.0f / 64.0f);
    // Down the columns, from column -8 to the last one the chunks below read.
    const std::int32_t end = 2 * ((n + 7) / 8) * 8 + 8;
    // Starting at -8 supplies column -1, which the first output pixel needs. With n = 10, end is
    // 40: the last chunk below starts at column 24 and reads up to column 33, inside what was
    // summed.
    for (std::int32_t x = -8; x < end; x += 8) {
        const auto outer = L::add(L::load(rows[0] + x), L::load(rows[3] + x));
        const auto inner = L::add(L::load(rows[1] + x), L::load(rows[2] + x));
        L::store(scratch + x, L::add(outer, L::mul(three, inner)));
    }
    // Across, at sixteen columns from 2x, keeping the even ones.
    const auto across_at = [&](std::int32_t p) {
        const auto outer = L::add(L::load(scratch + p - 1), L::load(scratch + p + 2));
        const auto inner = L::add(L::load(scratch + p), L::load(scratch + p + 1));
        return L::add(outer, L::mul(three, inner));
    };
    // Output pixel x combines columns 2x-1 .. 2x+2, so pixel 3 takes columns 5 to 8. Whole chunks
    // are stored: n = 10 writes 16 values to dst.
    for (std::int32_t x = 0; x < n; x += 8) {
        L::store(dst + x, L::mul(L::evens(across_at(2 * x), across_at(2 * x + 8)), scale));
    }
}

template <class L>
void gradient_row(
    const float* above, const float* row, const float* below, float* gx, float* gy, std::int32_t n) {
    // On a ramp rising by 1 per column each row's difference is 2, and the row weights 1 2 1 make
    // that 8; the eighth brings the gradient back to 1 per pixel. gy is below minus above, so it
    // is positive where the image brightens downward.
    const auto eighth = L::splat(0.125f);
    for (std::int32_t x = 0; x < n; x += 8) {
        const auto dx_above = L::sub(L::load(above + x + 1), L::load(above + x - 1));
        const auto dx_row = L::sub(L::load(row + x + 1), L::load(row + x - 1));
        const auto dx_below = L::sub(L::load(below + x + 1), L::load(below + x - 1));
        const auto sx = L::add(L::add(dx_above, dx_below), L::add(dx_row, dx_row));
        L::store(gx + x, L::mul(sx, eighth));
        const auto dy_left = L::sub(L::load(below + x - 1), L::load(above + x - 1));
        const auto dy_mid = L::sub(L::load(below + x), L::load(above + x));
        const auto dy_right = L::sub(L::load(below + x + 1), L::load(above + x + 1));
        const auto sy = L::add(L::add(dy_left, dy_right), L::add(dy_mid, dy_mid));
        L::store(gy + x, L::mul(sy, eighth));
    }
}

template <class L>
void patch_tensor(const float* gx, const float* gy, std::ptrdiff_t stride, float sums[3]) {
    auto xx = L::splat(0.0f);
    auto xy = L::splat(0.0f);
    auto yy = L::splat(0.0f);
    // One load is one patch row, since a patch is as wide as the lanes; each lane gathers one
    // patch column until totals adds them.
    for (int y = 0; y < patch_size; ++y) {
        const auto a = L::load(gx + y * stride);
        const auto b = L::load(gy + y * stride);
        xx = L::add(xx, L::mul(a, a));
        xy = L::add(xy, L::mul(a, b));
        yy = L::add(yy, L::mul(b, b));
    }
    L::totals(xx, xy, yy, sums);
}

// The later frame along one row of the displaced patch, interpolated across: left + fx (right - left).
template <class L>
typename L::F8 across(const float* p, const typename L::F8& fx) {
    // The two loads together read p[0] to p[8], nine pixels for eight results, which is why the
    // footprint that place() keeps in bounds is one larger than the patch.
    const auto left = L::load(p);
    return L::add(left, L::mul(fx, L::sub(L::load(p + 1), left)));
}

template <class L>
void patch_residual(const PatchWarp& w, float sums[3]) {
    const auto fx = L::splat(w.fx);
    const auto fy = L::splat(w.fy);
    auto sx = L::splat(0.0f);
    auto sy = L::splat(0.0f);
    auto ss = L::splat(0.0f);
    auto upper = across<L>(w.later, fx);
    for (int y = 0; y < patch_size; ++y) {
        const auto lower = across<L>(w.later + (y + 1) * w.stride, fx);
        const auto value = L::add(upper, L::mul(fy, L::sub(lower, upper)));
        const auto r = L::sub(value, L::load(w.earlier + y * w.stride));
        sx = L::add(sx, L::mul(L::load(w.gx + y * w.stride), r));
        sy = L::add(sy, L::mul(L::load(w.gy + y * w.stride), r));
        ss = L::add(ss, L::mul(r, r));
        // The lower row serves as the next upper one, so the patch needs nine interpolated rows
        // instead of sixteen.
        upper = lower;
    }
    L::totals(sx, sy, ss, sums);
}

template <class L>
void patch_vote(const PatchWarp& w,
                const PatchVote& vote,
                float u,
                float v,
                float c,
                std::int32_t first,
                std::int32_t end) {
    const auto fx = L::splat(w.fx);
    const auto fy = L::splat(w.fy);
    const auto one = L::splat(1.0f);
    const auto vu = L::splat(u);
    const auto vv = L::splat(v);
    const auto vc = L::splat(c);
    // Interpolated afresh for the starting row, so a band beginning in mid-patch gets the same
    // values as a call that began at row 0.
    auto upper = across<L>(w.later + first * w.stride, fx);
    for (std::int32_t y = first; y < end; ++y) {
        const std::ptrdiff_t at = y * w.stride;
        const auto lower = across<L>(w.later + (y + 1) * w.stride, fx);
        const auto value = L::add(upper, L::mul(fy, L::sub(lower, upper)));
        const auto r = L::sub(value, L::load(w.earlier + at));
        // The max with one caps the weight at 1 and keeps the divisor from zero: a residual of 0.5
        // weighs 1, a residual of 4 weighs 0.25.
        const auto weight = L::div(one, L::max(L::abs(r), one));
        L::store(vote.sum_u + at, L::add(L::load(vote.sum_u + at), L::mul(weight, vu)));
        L::store(vote.sum_v + at, L::add(L::load(vote.sum_v + at), L::mul(weight, vv)));
        L::store(vote.sum_w + at, L::add(L::load(vote.sum_w + at), weight));
        // The certainty is weighted but count grows by a full one, so poorly matching patches pull
        // the confidence down. Two patches of certainty 0.8 with weights 1 and 0.25 give (0.8 +
        // 0.2) / 2 = 0.5 in resolve_row.
        L::store(vote.sum_c + at, L::add(L::load(vote.sum_c + at), L::mul(weight, vc)));
        L::store(vote.count + at, L::add(L::load(vote.count + at), one));
        upper = lower;
    }
}

template <class L>
void patch_search(const PatchJob& job, float found[2]) {
    PatchWarp warp;
    const auto aim = [&](float u, float v) { warp = aimed(job, u, v); };
    // Both step components are divided by this, so the job must bring a tensor whose determinant
    // is not zero. It holds for the whole search because the gradients come from the earlier frame
    // and do not move with the patch.
    const float det = job.a * job.c - job.b * job.b;
    const float reach = static_cast<float>(patch_size);
    float u = job.u0;
    float v = job.v0;
    float sums[3];
    aim(u, v);
    patch_residual<L>(warp, sums);
    for (std::int32_t i = 0; i < job.other_count; ++i) {
        const float ou = job.others[2 * i];
        const float ov = job.others[2 * i + 1];
        float other[3];
        aim(ou, ov);
        patch_residual<L>(warp, other);
        // Strictly smaller, so the earlier candidate wins a tie. The winner's three sums are kept,
        // and the first step below uses them without a second look.
        if (other[2] < sums[2]) {
            u = ou;
            v = ov;
            sums[0] = other[0];
            sums[1] = other[1];
            sums[2] = other[2];
        }
    }
    // Straying is measured from the chosen start, which may be one of the others and not (u0, v0).
    const float start_u = u;
    const float start_v = v;
    float best_u = u;
    float best_v = v;
    float best = std::numeric_limits<float>::infinity();
    std::int32_t last = job.iterations;
    // With iterations = 3 the patch is looked at for k = 0..3 and moved after k = 0, 1 and 2.
    // Leaving at k == last, before the step, means the final position has been measured.
    for (std::int32_t k = 0; k <= last; ++k) {
        if (k > 0) {
            aim(u, v);
            patch_residual<L>(warp, sums);
        }
        if (sums[2] < best) {
            best = sums[2];
            best_u = u;
            best_v = v;
        }
        if (k == last) {
            break;
        }
        // Solves [a b; b c] (du, dv) = (sums[0], sums[1]) by Cramer's rule. With a = 4, b = 0, c =
        // 2 and sums of 2 and 1, det is 8 and both steps are 0.5. They are subtracted because the
        // residual is later minus earlier.
        const float du = (job.c * sums[0] - job.b * sums[1]) / det;
        const float dv = (job.a * sums[1] - job.b * sums[0]) / det;
        u -= du;
        v -= dv;
        if (std::fabs(du) + std::fabs(dv) < job.settled_step) {
            last = k + 1; // one more look at where the patch settled, then done
        }
        // Written as a negated test so that a NaN position, which fails each comparison, also ends
        // the search.
        if (!(std::fabs(u - start_u) <= reach && std::fabs(v - start_v) <= reach)) {
            break; // gone astray: the best place so far stands
        }
    }
    // The best place seen, not the last one, since a step can make the match worse.
    found[0] = best_u;
    found[1] = best_v;
}

template <class L>
void resolve_row(
    float* sum_u, float* sum_v, const float* sum_w, float* sum_c, const float* count, std::int32_t n) {
    // Each of the n pixels needs at least one vote: with none, its sums are 0 / 0, which is NaN.
    // Lanes past n in the last chunk are divided as well.
    for (std::int32_t x = 0; x < n; x += 8) {
        const auto w = L::load(sum_w + x);
        L::store(sum_u + x, L::div(L::load(sum_u + x), w));
        L::store(sum_v + x, L::div(L::load(sum_v + x), w));
        L::store(sum_c + x, L::div(L::load(sum_c + x), L::load(count + x)));
    }
}

template <class L>
void double_row(const float* row, const float* near, float* out, std::int32_t n, float scale) {
    const auto three_quarters = L::splat(0.75f);
    const auto quarter = L::splat(0.25f);
    const auto s = L::splat(scale);
    auto blend = [&](std::int32_t x) {
        return L::add(L::mul(three_quarters, L::load(row + x)), L::mul(quarter, L::load(near + x)));
    };
    // Each output pixel lies a quarter of a coarse pixel from its centre, the even one to the left
    // and the odd one to the right. For neighbours 0, 4, 8 in both rows, the middle one gives 3
    // and 5, or 6 and 10 with a scale of 2.
    for (std::int32_t x = 0; x < n; x += 8) {
        const auto left = blend(x - 1);
        const auto centre = blend(x);
        const auto right = blend(x + 1);
        const auto centre_part = L::mul(three_quarters, centre);
        const auto even = L::mul(L::add(centre_part, L::mul(quarter, left)), s);
        const auto odd = L::mul(L::add(centre_part, L::mul(quarter, right)), s);
        L::store_interleaved(out + 2 * x, even, odd);
    }
}

template <class L>
void weigh_row(const float* u,
               const float* v,
               const float* c,
               float* cu,
               float* cv,
               float* w,
               std::int32_t n,
               float floor) {
    const auto f = L::splat(floor);
    for (std::int32_t x = 0; x < n; x += 8) {
        // A positive floor keeps the weight above zero where the confidence is zero, so
        // window_ratio still has a divisor and an area without confidence gets a plain average.
        const auto weight = L::add(L::load(c + x), f);
        L::store(cu + x, L::mul(weight, L::load(u + x)));
        L::store(cv + x, L::mul(weight, L::load(v + x)));
        L::store(w + x, weight);
    }
}

template <class L>
void column_sums(const float* const* rows, std::int32_t count, float* out, std::int32_t n) {
    for (std::int32_t x = 0; x < n; x += 8) {
        // Seeded from the first row, so count must be at least 1. The rows are added in the order
        // given; another order could round differently.
        auto sum = L::load(rows[0] + x);
        for (std::int32_t k = 1; k < count; ++k) {
            sum = L::add(sum, L::load(rows[k] + x));
        }
        L::store(out + x, sum);
    }
}

template <class L>
void window_ratio(const float* top_u,
                  const float* top_v,
                  const float* bottom,
                  float* u,
                  float* v,
                  std::int32_t reach,
                  std::int32_t n) {
    for (std::int32_t x = 0; x < n; x += 8) {
        // Seeded at the leftmost offset: for a reach of 2 the loop adds -1, 0, 1 and 2, and for a
        // reach of 0 it does not run. The sums must be filled for reach columns on both sides, and
        // u and v must not overlap them, as the next chunk reads back to the left.
        auto su = L::load(top_u + x - reach);
        auto sv = L::load(top_v + x - reach);
        auto sw = L::load(bottom + x - reach);
        for (std::int32_t k = 1 - reach; k <= reach; ++k) {
            su = L::add(su, L::load(top_u + x + k));
            sv = L::add(sv, L::load(top_v + x + k));
            sw = L::add(sw, L::load(bottom + x + k));
        }
        L::store(u + x, L::div(su, sw));
        L::store(v + x, L::div(sv, sw));
    }
}

template <class L>
constexpr DenseKernels make_dense_kernels(SimdLevel level) {
    // Zeroed first, so a kernel added to DenseKernels stays a null pointer until it is assigned
    // here too.
    DenseKernels k{};
    k.level = level;
    k.widen_row = widen_row<L>;
    k.halve_row = halve_row<L>;
    k.gradient_row = gradient_row<L>;
    k.patch_tensor = patch_tensor<L>;
    k.patch_residual = patch_residual<L>;
    k.patch_vote = patch_vote<L>;
    k.patch_search = patch_search<L>;
    k.resolve_row = resolve_row<L>;
    k.weigh_row = weigh_row<L>;
    k.column_sums = column_sums<L>;
    k.window_ratio = window_ratio<L>;
    k.double_row = double_row<L>;
    return k;
}

} // namespace
} // namespace dravix::dense
