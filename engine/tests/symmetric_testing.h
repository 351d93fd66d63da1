// Helpers shared by the solver tests: seeded symmetric test matrices and LAPACK's accuracy measures,
// computed in double precision from the single-precision results.
#pragma once

#include "linalg/symmetric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace dravix::linalg_testing {

// A small deterministic generator (the same numbers on every build and library).
class Lcg {
  public:
    explicit Lcg(std::uint64_t seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Uniform in [-1, 1), a multiple of 2^-23.
    float uniform() {
        return static_cast<float>(static_cast<std::int32_t>(next() >> 7) - (1 << 23)) * 0x1p-23f;
    }

  private:
    std::uint64_t state_;
};

// A full (both triangles) column-major symmetric matrix of order n.
struct SymmetricMatrix {
    int n = 0;
    std::vector<float> values; // n * n

    float& operator()(int i, int j) { return values[static_cast<std::size_t>(i + j * n)]; }
    float operator()(int i, int j) const { return values[static_cast<std::size_t>(i + j * n)]; }
};

// Random entries in [-1, 1); the diagonal multiplied by diagonal_scale (small values force 2x2 pivots).
inline SymmetricMatrix random_symmetric(int n, std::uint64_t seed, float diagonal_scale = 1.0f) {
    Lcg lcg(seed);
    SymmetricMatrix m{n, std::vector<float>(static_cast<std::size_t>(n * n))};
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) {
            const float v = lcg.uniform() * (i == j ? diagonal_scale : 1.0f);
            m(i, j) = v;
            m(j, i) = v;
        }
    }
    return m;
}

// A copy in which the strict upper triangle holds a marker the routines must ignore.
inline std::vector<float> lower_with_poisoned_upper(const SymmetricMatrix& m) {
    std::vector<float> a = m.values;
    for (int j = 0; j < m.n; ++j) {
        for (int i = 0; i < j; ++i) {
            a[static_cast<std::size_t>(i + j * m.n)] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    return a;
}

// Full symmetric matrix (double) from a lower triangle.
inline std::vector<double> full_from_lower(int n, const float* a, int lda) {
    std::vector<double> full(static_cast<std::size_t>(n * n));
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) {
            const double v = a[i + j * lda];
            full[static_cast<std::size_t>(i + j * n)] = v;
            full[static_cast<std::size_t>(j + i * n)] = v;
        }
    }
    return full;
}

inline double one_norm(int n, const std::vector<double>& m) {
    double best = 0.0;
    for (int j = 0; j < n; ++j) {
        double column = 0.0;
        for (int i = 0; i < n; ++i) {
            column += std::fabs(m[static_cast<std::size_t>(i + j * n)]);
        }
        best = std::max(best, column);
    }
    return best;
}

inline std::vector<double> multiply(int n, const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> c(static_cast<std::size_t>(n * n), 0.0);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < n; ++i) {
                c[static_cast<std::size_t>(i + j * n)] +=
                    a[static_cast<std::size_t>(i + k * n)] * b[static_cast<std::size_t>(k + j * n)];
            }
        }
    }
    return c;
}

constexpr double float_epsilon =
    std::numeric_limits<float>::epsilon() / 2; // unit roundoff, as LAPACK's SLAMCH('E')

// Rebuilds L * D * L^T from the factorisation in `factor` (lower triangle) and its pivots, applying the
// interchanges and multipliers of each step from the last to the first.
inline std::vector<double> rebuild_from_factor(int n, const std::vector<float>& factor, const int* ipiv) {
    auto F = [&](int i, int j) { return static_cast<double>(factor[static_cast<std::size_t>(i + j * n)]); };
    // Start from D.
    std::vector<double> c(static_cast<std::size_t>(n * n), 0.0);
    auto C = [&](int i, int j) -> double& { return c[static_cast<std::size_t>(i + j * n)]; };
    std::vector<int> block_start;
    for (int k = 0; k < n;) {
        block_start.push_back(k);
        if (ipiv[k] > 0) {
            C(k, k) = F(k, k);
            k += 1;
        } else {
            C(k, k) = F(k, k);
            C(k + 1, k) = C(k, k + 1) = F(k + 1, k);
            C(k + 1, k + 1) = F(k + 1, k + 1);
            k += 2;
        }
    }
    // A = P1 L1 ... Pm Lm D Lm^T Pm^T ... : apply step m first (innermost), then outward.
    for (auto it = block_start.rbegin(); it != block_start.rend(); ++it) {
        const int k = *it;
        const int size = ipiv[k] > 0 ? 1 : 2;
        // C := Lk C Lk^T, where Lk is the identity with the multipliers of columns k..k+size-1 below.
        std::vector<double> l(static_cast<std::size_t>(n * n), 0.0);
        for (int i = 0; i < n; ++i) {
            l[static_cast<std::size_t>(i + i * n)] = 1.0;
        }
        for (int col = k; col < k + size; ++col) {
            for (int i = k + size; i < n; ++i) {
                l[static_cast<std::size_t>(i + col * n)] = F(i, col);
            }
        }
        std::vector<double> lt(l.size());
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                lt[static_cast<std::size_t>(i + j * n)] = l[static_cast<std::size_t>(j + i * n)];
            }
        }
        c = multiply(n, multiply(n, l, c), lt);
        // C := Pk C Pk^T: interchange rows and columns (k + size - 1) and kp.
        const int kk = k + size - 1;
        const int kp = std::abs(ipiv[k]) - 1;
        if (kp != kk) {
            for (int j = 0; j < n; ++j) {
                std::swap(C(kk, j), C(kp, j));
            }
            for (int i = 0; i < n; ++i) {
                std::swap(C(i, kk), C(i, kp));
            }
        }
    }
    return c;
}

// LAPACK's factorisation measure: norm(L D L^T - A) / (n * norm(A) * eps), 1-norm.
inline double
factor_residual_ratio(const SymmetricMatrix& a, const std::vector<float>& factor, const int* ipiv) {
    const int n = a.n;
    std::vector<double> diff = rebuild_from_factor(n, factor, ipiv);
    std::vector<double> full(a.values.begin(), a.values.end());
    for (std::size_t i = 0; i < diff.size(); ++i) {
        diff[i] -= full[i];
    }
    const double norm_a = one_norm(n, full);
    return one_norm(n, diff) / (n * norm_a * float_epsilon);
}

// LAPACK's inverse measure: norm(I - A * inv(A)) / (n * norm(A) * norm(inv(A)) * eps), 1-norm.
inline double inverse_residual_ratio(const SymmetricMatrix& a, const std::vector<float>& inverse_lower) {
    const int n = a.n;
    const std::vector<double> full(a.values.begin(), a.values.end());
    const std::vector<double> inv = full_from_lower(n, inverse_lower.data(), n);
    std::vector<double> r = multiply(n, full, inv);
    for (int i = 0; i < n; ++i) {
        r[static_cast<std::size_t>(i + i * n)] -= 1.0;
    }
    return one_norm(n, r) / (n * one_norm(n, full) * one_norm(n, inv) * float_epsilon);
}

} // namespace dravix::linalg_testing
