// The affine model of the dense flow: u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 with x' = x - W/2,
// y' = H/2 - y and w = -v, the convention of FlowEngine::fit_affine_model. Weighted least squares in
// double: first weighted by the confidence, then refitted twice with each pixel's weight cut by its
// distance from the fit before (a Cauchy weight of scale outlier_scale), so that a foreground moving
// over the background stops pulling the background's model. The sums are taken row by row (in bands
// of rows on the estimator's threads) and the rows' sums added in row order, so that the model is the
// same bits on any number of threads.
#include "dense_state.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dravix {

namespace {

constexpr int refits = 2;
constexpr double outlier_scale = 0.5; // px

// Solves the symmetric 3 x 3 system m p = r by Cholesky; false when m is not clearly positive definite.
bool solve3(const std::array<double, 6>& m, const std::array<double, 3>& r, std::array<double, 3>& p) {
    // m: 00 10 11 20 21 22 (lower triangle).
    const double scale = std::max({m[0], m[2], m[5]});
    if (!(scale > 0.0)) {
        return false;
    }
    const double tiny = scale * 1e-10;
    const double l00s = m[0];
    if (!(l00s > tiny)) {
        return false;
    }
    const double l00 = std::sqrt(l00s);
    const double l10 = m[1] / l00;
    const double l20 = m[3] / l00;
    const double l11s = m[2] - l10 * l10;
    if (!(l11s > tiny)) {
        return false;
    }
    const double l11 = std::sqrt(l11s);
    const double l21 = (m[4] - l20 * l10) / l11;
    const double l22s = m[5] - l20 * l20 - l21 * l21;
    if (!(l22s > tiny)) {
        return false;
    }
    const double l22 = std::sqrt(l22s);
    const double z0 = r[0] / l00;
    const double z1 = (r[1] - l10 * z0) / l11;
    const double z2 = (r[2] - l20 * z0 - l21 * z1) / l22;
    p[2] = z2 / l22;
    p[1] = (z1 - l21 * p[2]) / l11;
    p[0] = (z0 - l10 * p[1] - l20 * p[2]) / l00;
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The weighted sums of row y, each added along the row from zero: m (00 10 11 20 21 22), then the
// right-hand sides of u and of w; the weights cut by the distance from `model` after the first pass.
void row_sums(
    const dense::Estimator& e, std::int32_t y, int pass, const std::array<double, 6>& model, double* out) {
    const double half_w = e.columns / 2.0;
    const double yc = e.lines / 2.0 - y;
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(e.columns);
    std::array<double, 6> m{};
    std::array<double, 3> ru{};
    std::array<double, 3> rw{};
    for (std::int32_t x = 0; x < e.columns; ++x) {
        const double xc = x - half_w;
        const std::size_t at = row + static_cast<std::size_t>(x);
        const double u = e.flow_u[at];
        const double w = -static_cast<double>(e.flow_v[at]);
        double weight = e.flow_c[at];
        if (pass > 0) {
            const double du = u - (model[0] * xc + model[1] * yc + model[2]);
            const double dw = w - (model[3] * xc + model[4] * yc + model[5]);
            weight /= 1.0 + (du * du + dw * dw) / (outlier_scale * outlier_scale);
        }
        if (!(weight > 0.0)) {
            continue;
        }
        m[0] += weight * xc * xc;
        m[1] += weight * yc * xc;
        m[2] += weight * yc * yc;
        m[3] += weight * xc;
        m[4] += weight * yc;
        m[5] += weight;
        ru[0] += weight * xc * u;
        ru[1] += weight * yc * u;
        ru[2] += weight * u;
        rw[0] += weight * xc * w;
        rw[1] += weight * yc * w;
        rw[2] += weight * w;
    }
    std::copy(m.begin(), m.end(), out);
    std::copy(ru.begin(), ru.end(), out + 6);
    std::copy(rw.begin(), rw.end(), out + 9);
}

} // namespace

bool DenseFlow::fit_affine(std::array<float, 6>& params) {
    State& s = *state_;
    params.fill(0.0f);
    if (!s.flowing) {
        return s.refuse("dense flow: no flow to fit yet");
    }
    dense::Estimator& e = s.estimator;
    constexpr std::size_t per_row = dense::Estimator::fit_sums_per_row;
    std::array<double, 6> model{}; // p1..p6
    for (int pass = 0; pass <= refits; ++pass) {
        e.in_bands(e.lines, e.columns, [&](int, std::int32_t first, std::int32_t end) {
            for (std::int32_t y = first; y < end; ++y) {
                row_sums(e, y, pass, model, e.fit_sums.data() + per_row * static_cast<std::size_t>(y));
            }
        });
        std::array<double, 6> m{};
        std::array<double, 3> ru{};
        std::array<double, 3> rw{};
        for (std::int32_t y = 0; y < e.lines; ++y) {
            const double* sums = e.fit_sums.data() + per_row * static_cast<std::size_t>(y);
            for (std::size_t k = 0; k < 6; ++k) {
                m[k] += sums[k];
            }
            for (std::size_t k = 0; k < 3; ++k) {
                ru[k] += sums[6 + k];
                rw[k] += sums[9 + k];
            }
        }
        std::array<double, 3> pu{};
        std::array<double, 3> pw{};
        if (!solve3(m, ru, pu) || !solve3(m, rw, pw)) {
            return s.refuse("dense flow: the affine fit is singular (too few confident pixels, or all on one "
                            "line)");
        }
        model = {pu[0], pu[1], pu[2], pw[0], pw[1], pw[2]};
    }
    for (std::size_t i = 0; i < 6; ++i) {
        params[i] = static_cast<float>(model[i]);
    }
    s.error.clear();
    return true;
}

} // namespace dravix
