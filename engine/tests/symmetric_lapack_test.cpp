// The symmetric solver against Debian's reference LAPACK and BLAS (native builds only): the same status,
// the same pivots and the same bits on random, 2x2-forcing and singular matrices, and LAPACK's own
// accuracy measures.
#include "symmetric_testing.h"

#include "linalg/symmetric.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
// Fortran interfaces of the reference libraries; the trailing argument is the hidden length of the
// character argument.
void ssytrf_(const char* uplo,
             const int* n,
             float* a,
             const int* lda,
             int* ipiv,
             float* work,
             const int* lwork,
             int* info,
             std::size_t uplo_length);
// Inverts in place from the factor and pivots that ssytrf_ leaves behind, so both must come from
// the same factorization. Unlike ssytrf_, it takes no work length.
void ssytri_(const char* uplo,
             const int* n,
             float* a,
             const int* lda,
             const int* ipiv,
             float* work,
             int* info,
             std::size_t uplo_length);
// Updates y in place and has no info argument, so the status that symv_lower returns has no
// counterpart to compare with and is checked against 0 on its own.
void ssymv_(const char* uplo,
            const int* n,
            const float* alpha,
            const float* a,
            const int* lda,
            const float* x,
            const int* incx,
            const float* beta,
            float* y,
            const int* incy,
            std::size_t uplo_length);
}

namespace dravix::linalg_testing {
namespace {

// Work length of the engine's call; far above 64 * n for these orders, so the reference runs its
// unblocked path.
constexpr int work_length = 384;

// Result of one factor-then-invert run. The factor is kept apart from the inverse because the
// inversion overwrites its input, and both are compared later.
struct Solved {
    int factor_status = 0;
    int inverse_status = 0;
    std::vector<int> ipiv;
    std::vector<float> factor;
    std::vector<float> inverse;
};

// Factors and inverts a copy of m, leaving m itself intact for the residual checks. The upper half
// starts as NaN, so a stray read of it would tend to spread NaN into the lower half.
Solved solve_ours(const SymmetricMatrix& m) {
    Solved s;
    const int n = m.n;
    s.ipiv.assign(static_cast<std::size_t>(n), 0);
    s.factor = lower_with_poisoned_upper(m);
    std::vector<float> work(work_length);
    s.factor_status = linalg::sytrf_lower(n, s.factor.data(), n, s.ipiv.data(), work.data(), work_length);
    s.inverse = s.factor;
    // Runs even after a nonzero factor status, because the singular tests compare the status of
    // the inversion too.
    s.inverse_status = linalg::sytri_lower(n, s.inverse.data(), n, s.ipiv.data(), work.data());
    return s;
}

// Takes the same steps as solve_ours with the same poisoned input and work length, so a difference
// in the results comes from the routines and not from the setup.
Solved solve_reference(const SymmetricMatrix& m) {
    Solved s;
    const int n = m.n;
    s.ipiv.assign(static_cast<std::size_t>(n), 0);
    s.factor = lower_with_poisoned_upper(m);
    std::vector<float> work(work_length);
    // Fortran takes its arguments by address; the final 1 is the length of "L", passed by value.
    ssytrf_("L", &n, s.factor.data(), &n, s.ipiv.data(), work.data(), &work_length, &s.factor_status, 1);
    s.inverse = s.factor;
    ssytri_("L", &n, s.inverse.data(), &n, s.ipiv.data(), work.data(), &s.inverse_status, 1);
    return s;
}

// Lower triangles equal bit for bit (NaN patterns of the untouched upper half are not compared).
void expect_same_lower(int n,
                       const std::vector<float>& ours,
                       const std::vector<float>& reference,
                       const char* what) {
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(i + j * n);
            // Comparing bytes is stricter than comparing floats: +0 and -0 count as different,
            // while two NaNs with the same bits count as equal.
            EXPECT_EQ(std::memcmp(&ours[at], &reference[at], sizeof(float)), 0)
                << what << " differs at (" << i << ", " << j << "): " << ours[at] << " vs " << reference[at];
        }
    }
}

// Solves m both ways and compares statuses, pivots and lower triangles. Pass false for
// expect_nonsingular when m is singular: the comparisons still apply, but the residuals of an
// inverse that does not exist are skipped.
void expect_matches_reference(const SymmetricMatrix& m, bool expect_nonsingular) {
    const Solved ours = solve_ours(m);
    const Solved reference = solve_reference(m);
    EXPECT_EQ(ours.factor_status, reference.factor_status);
    EXPECT_EQ(ours.inverse_status, reference.inverse_status);
    EXPECT_EQ(ours.ipiv, reference.ipiv);
    expect_same_lower(m.n, ours.factor, reference.factor, "factor");
    expect_same_lower(m.n, ours.inverse, reference.inverse, "inverse");
    // The upper triangle is never written.
    for (int j = 0; j < m.n; ++j) {
        for (int i = 0; i < j; ++i) {
            // The inverse began as a copy of the factor, so a NaN still here shows that neither
            // the factorization nor the inversion wrote to this entry.
            EXPECT_TRUE(std::isnan(ours.inverse[static_cast<std::size_t>(i + j * m.n)]));
        }
    }
    if (expect_nonsingular) {
        // A failure here leaves only this helper, skipping the residual checks; the calling loop
        // goes on with its next matrix.
        ASSERT_EQ(ours.factor_status, 0);
        EXPECT_LT(factor_residual_ratio(m, ours.factor, ours.ipiv.data()), 30.0);
        EXPECT_LT(inverse_residual_ratio(m, ours.inverse), 30.0);
    }
}

// A 2x2 block is marked by negative pivot entries, a 1x1 block by a positive one, so a single
// negative entry is enough.
bool has_two_by_two(const std::vector<int>& ipiv) {
    for (int p : ipiv) {
        if (p < 0) {
            return true;
        }
    }
    return false;
}

TEST(SymmetricAgainstLapack, RandomIndefiniteMatricesOfOrdersOneToEight) {
    for (int n = 1; n <= 8; ++n) {
        for (std::uint64_t seed = 0; seed < 200; ++seed) {
            SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
            // The multiplier 31 exceeds the largest order, so no two (n, seed) pairs share a
            // generator seed: n 8 with seed 0 gives 8, n 1 with seed 1 gives 32.
            expect_matches_reference(random_symmetric(n, seed * 31 + static_cast<std::uint64_t>(n)), true);
        }
    }
}

TEST(SymmetricAgainstLapack, SmallDiagonalsForceTwoByTwoPivots) {
    int two_by_two_seen = 0;
    for (int n = 2; n <= 8; ++n) {
        for (std::uint64_t seed = 0; seed < 100; ++seed) {
            SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
            // The small last argument shrinks the diagonal against the other entries, which makes
            // a 1x1 pivot unattractive. Order 1 is left out of the loop because a 2x2 block needs
            // two columns.
            const SymmetricMatrix m =
                random_symmetric(n, 1000 + seed * 17 + static_cast<std::uint64_t>(n), 1e-3f);
            expect_matches_reference(m, true);
            two_by_two_seen += has_two_by_two(solve_ours(m).ipiv) ? 1 : 0;
        }
    }
    // The family is meant to exercise the 2x2 path: nearly every matrix of it takes one.
    EXPECT_GT(two_by_two_seen, 600);
}

TEST(SymmetricAgainstLapack, ZeroDiagonalTakesTwoByTwoWithInterchange) {
    // Zero diagonal, the largest entry of column 0 far down: a 2x2 pivot after moving row 5 up.
    SymmetricMatrix m = random_symmetric(6, 77, 0.0f);
    // Both mirrored entries are set to keep the matrix symmetric.
    m(5, 0) = m(0, 5) = 4.0f;
    const Solved ours = solve_ours(m);
    EXPECT_LT(ours.ipiv[0], 0);
    // LAPACK stores the same negated one-based row in both entries of a lower 2x2 block; with row
    // 5 moved up, both are -6.
    EXPECT_EQ(ours.ipiv[0], ours.ipiv[1]);
    expect_matches_reference(m, true);
}

TEST(SymmetricAgainstLapack, SingularInputsReportTheSameFirstZeroPivot) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        // All zero: every column is zero, the first is reported.
        SymmetricMatrix zero{n, std::vector<float>(static_cast<std::size_t>(n * n), 0.0f)};
        expect_matches_reference(zero, false);
        // Status values are one-based, so 1 names column 0.
        EXPECT_EQ(solve_ours(zero).factor_status, 1);
        EXPECT_EQ(solve_ours(zero).inverse_status, 1);
        // One zeroed row and column, at every position and for plain and 2x2-prone matrices.
        for (int zeroed = 0; zeroed < n; ++zeroed) {
            for (float diagonal_scale : {1.0f, 1e-3f}) {
                SymmetricMatrix m =
                    random_symmetric(n, 500 + static_cast<std::uint64_t>(n * 10 + zeroed), diagonal_scale);
                for (int i = 0; i < n; ++i) {
                    // A zero row and column make the matrix singular wherever they lie, so some
                    // pivot must come out exactly zero. For n 1 this is the all-zero matrix again.
                    m(i, zeroed) = m(zeroed, i) = 0.0f;
                }
                SCOPED_TRACE(testing::Message()
                             << "zeroed " << zeroed << " diagonal scale " << diagonal_scale);
                expect_matches_reference(m, false);
                EXPECT_GT(solve_ours(m).factor_status, 0);
                EXPECT_GT(solve_ours(m).inverse_status, 0);
            }
        }
    }
}

TEST(SymmetricAgainstLapack, SymvMatchesBlasWithIncrementsAndScalars) {
    struct Case {
        int n;
        float alpha;
        float beta;
        int incx;
        int incy;
    };
    const Case cases[] = {
        {6, 1.0f, 0.0f, 1, 1},
        {6, -1.0f, 0.0f, 2, 3},
        {5, 0.75f, -2.5f, -1, 2},
        {8, 3.0f, 1.0f, 3, -2},
        {7, 0.0f, 0.5f, 1, -3},
        {4, -1.5f, 0.25f, -2, -1},
        {1, 2.0f, -1.0f, 4, 5},
        {0, 1.0f, 0.0f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " alpha " << c.alpha << " beta " << c.beta
                                        << " incx " << c.incx << " incy " << c.incy);
        const SymmetricMatrix m = random_symmetric(std::max(c.n, 1), static_cast<std::uint64_t>(c.n * 7 + 3));
        const int lda = std::max(c.n, 1) + 2; // a leading dimension larger than the order
        // The upper triangle and the two padding rows of each column stay NaN, so using one of
        // them would show up in y.
        std::vector<float> a(static_cast<std::size_t>(lda * std::max(c.n, 1)),
                             std::numeric_limits<float>::quiet_NaN());
        for (int j = 0; j < c.n; ++j) {
            for (int i = j; i < c.n; ++i) {
                a[static_cast<std::size_t>(i + j * lda)] = m(i, j);
            }
        }
        Lcg lcg(static_cast<std::uint64_t>(c.n + 100));
        // A stride needs 1 + (n - 1) * |inc| elements; n * |inc| covers that, for example 18
        // against 16 for n 6 and increment 3. The lower bound of 1 keeps the buffer non-empty for
        // n 0.
        const std::size_t xs = static_cast<std::size_t>(std::max(1, c.n * std::abs(c.incx)));
        const std::size_t ys = static_cast<std::size_t>(std::max(1, c.n * std::abs(c.incy)));
        std::vector<float> x(xs);
        std::vector<float> y(ys);
        for (float& v : x) {
            v = lcg.uniform();
        }
        for (float& v : y) {
            v = lcg.uniform();
        }
        // Copied before either call, since both update y in place and must start from equal
        // values.
        std::vector<float> y_reference = y;
        EXPECT_EQ(linalg::symv_lower(c.n, c.alpha, a.data(), lda, x.data(), c.incx, c.beta, y.data(), c.incy),
                  0);
        ssymv_(
            "L", &c.n, &c.alpha, a.data(), &lda, x.data(), &c.incx, &c.beta, y_reference.data(), &c.incy, 1);
        // Walks the whole buffer and not just the strided elements, so a write into the gaps
        // between them is caught as well. With n 0, the single element must stay as it was.
        for (std::size_t i = 0; i < ys; ++i) {
            EXPECT_EQ(std::memcmp(&y[i], &y_reference[i], sizeof(float)), 0)
                << "y[" << i << "]: " << y[i] << " vs " << y_reference[i];
        }
    }
}

} // namespace
} // namespace dravix::linalg_testing
