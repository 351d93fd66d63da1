// The affine motion fit: u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 by linear least squares over
// every pixel of the frame, minimising the sum of (Ix u - Iy w + It)^2. The normal equations come from
// the moments of the five product images, and are solved in single precision by the symmetric solver.
#include "engine_core.h"

#include "imaging/moments.h"
#include "linalg/symmetric.h"

#include <algorithm>

namespace dravix {

namespace {

// Sums of one image P in model coordinates x' = x - W/2 and y' = H/2 - y (origin at the frame's centre
// point, y' upward), from its spatial moments, in double and in this order.
struct CentredSums {
    double s1 = 0.0;  // sum of P
    double sx = 0.0;  // sum of x' P
    double sy = 0.0;  // sum of y' P
    double sxy = 0.0; // sum of x' y' P
    double sxx = 0.0; // sum of x'^2 P
    double syy = 0.0; // sum of y'^2 P
};

CentredSums centred_sums(const imaging::MomentState& state, double W, double H) {
    auto M = [&state](int m, int n) { return imaging::spatial_moment(state, m, n); };
    CentredSums s;
    s.s1 = M(0, 0);
    s.sx = M(1, 0) - (W / 2) * s.s1;
    s.sy = (H / 2) * s.s1 - M(0, 1);
    s.sxy = (H / 2) * s.sx - M(1, 1) - (W / 2) * s.sy + (W * H / 4) * s.s1;
    s.sxx = M(2, 0) - W * s.sx - (W * W / 4) * s.s1;
    s.syy = M(0, 2) + H * s.sy - (H * H / 4) * s.s1;
    return s;
}

// Inverts the symmetric n x n matrix held in the lower triangle of `matrix` (leading dimension n) in
// place, and copies all n * n values to `inverse`. The inverse step runs whatever the factorisation
// reported: it examines D itself and leaves the matrix as factored when D is singular. True when both
// report status 0.
bool invert(int n, float* matrix, float* inverse, int* pivots, float* work, int work_length) {
    const int factor_status = linalg::sytrf_lower(n, matrix, n, pivots, work, work_length);
    const int inverse_status = linalg::sytri_lower(n, matrix, n, pivots, work);
    std::copy_n(matrix, n * n, inverse);
    return factor_status == 0 && inverse_status == 0;
}

// result = inverse * rhs, the inverse held in its lower triangle (leading dimension n).
void multiply(int n, const float* inverse, const float* rhs, float* result) {
    linalg::symv_lower(n, 1.0f, inverse, n, rhs, 1, 0.0f, result, 1);
}

constexpr int model_order = 6;

// The fit reads M(0,0), M(1,0), M(0,1), M(1,1), M(2,0) and M(0,2) of each product image.
constexpr int fit_moment_order = 2;

} // namespace

bool EngineCore::fit_affine_model(std::array<float, 6>& params) {
    static_assert(std::tuple_size_v<decltype(normal_matrix_)> == model_order * model_order);
    static_assert(std::tuple_size_v<decltype(inverse_matrix_)> == model_order * model_order);
    static_assert(std::tuple_size_v<decltype(normal_rhs_)> == model_order);
    static_assert(std::tuple_size_v<decltype(pivots_)> == model_order);
    params.fill(0.0f);
    if (!configured_) {
        return false;
    }

    // The moments of each product image, in the order of moment_states_, up to the order the normal
    // equations read (a third-order pass would cost some 70% more and change nothing here): the sums
    // the latest frame accumulated when they are there, one pass over the image otherwise.
    constexpr ImageId products[] = {ImageId::squaredhorzderiv,
                                    ImageId::squaredvertderiv,
                                    ImageId::horzvertderiv,
                                    ImageId::horztimederiv,
                                    ImageId::verttimederiv};
    static_assert(std::size(products) == std::tuple_size_v<decltype(moment_states_)>);
    for (std::size_t i = 0; i < moment_states_.size(); ++i) {
        const ImageBlock block = images_.block(products[i]);
        const ImageView<const std::int16_t> product{
            block.width, block.height, static_cast<const std::int16_t*>(block.data)};
        moments_of(product, products[i], fit_moment_order, moment_states_[i]);
    }
    const double W = columns_;
    const double H = lines_;
    const CentredSums A = centred_sums(moment_states_[0], W, H); // Ix^2
    const CentredSums B = centred_sums(moment_states_[1], W, H); // Iy^2
    const CentredSums C = centred_sums(moment_states_[2], W, H); // Ix Iy
    const CentredSums D = centred_sums(moment_states_[3], W, H); // It Ix
    const CentredSums E = centred_sums(moment_states_[4], W, H); // It Iy

    // The lower triangle of S, column-major with leading dimension 6, and b; each value rounded to
    // single precision. Rows 1-3 are the equations of p1..p3, rows 4-6 those of p4..p6 (rows and
    // columns counted from 0 below). The strict upper triangle is never written or read.
    auto S = [this](int i, int j, double value) {
        normal_matrix_[static_cast<std::size_t>(i + model_order * j)] = static_cast<float>(value);
    };
    S(0, 0, A.sxx);
    S(1, 0, A.sxy);
    S(2, 0, A.sx);
    S(3, 0, -C.sxx);
    S(4, 0, -C.sxy);
    S(5, 0, -C.sx);
    S(1, 1, A.syy);
    S(2, 1, A.sy);
    S(3, 1, -C.sxy);
    S(4, 1, -C.syy);
    S(5, 1, -C.sy);
    S(2, 2, A.s1);
    S(3, 2, -C.sx);
    S(4, 2, -C.sy);
    S(5, 2, -C.s1);
    S(3, 3, B.sxx);
    S(4, 3, B.sxy);
    S(5, 3, B.sx);
    S(4, 4, B.syy);
    S(5, 4, B.sy);
    S(5, 5, B.s1);
    normal_rhs_ = {static_cast<float>(-D.sx),
                   static_cast<float>(-D.sy),
                   static_cast<float>(-D.s1),
                   static_cast<float>(E.sx),
                   static_cast<float>(E.sy),
                   static_cast<float>(E.s1)};

    const bool inverted = invert(model_order,
                                 normal_matrix_.data(),
                                 inverse_matrix_.data(),
                                 pivots_.data(),
                                 workspace_.data(),
                                 static_cast<int>(workspace_.size()));
    multiply(model_order, inverse_matrix_.data(), normal_rhs_.data(), params.data());
    return inverted;
}

} // namespace dravix
