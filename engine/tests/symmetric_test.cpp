// The symmetric solver on its own (every build, Windows included): pivots of hand-checked matrices,
// LAPACK's accuracy measures on random orders 1 to 8, the inverse of the inverse, singular inputs,
// argument checks that write nothing, and the symmetric product with increments and scalars.
#include "symmetric_testing.h"

#include "linalg/symmetric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dravix::linalg_testing {
namespace {

// Passed as lwork and used as the length of the buffer. The argument checks below also pass that
// buffer as x and y of the symmetric product.
constexpr int work_length = 384;
// Arithmetic that reads a NaN gives NaN, so it marks elements a routine must not read or must
// overwrite without reading.
const float nan = std::numeric_limits<float>::quiet_NaN();

// The list must hold n * n values, because element (i, j) is looked up at i + j * n without a
// bounds check.
SymmetricMatrix from_rows(int n, std::initializer_list<float> rows) {
    SymmetricMatrix m{n, std::vector<float>(rows)};
    return m; // symmetric, so row-major and column-major read alike
}

// Both matrices are column-major with leading dimension n, and only their lower triangles carry
// results. A status of 0 is success and a positive one is the 1-based number of a zero pivot.
struct Result {
    int factor_status = 0;
    int inverse_status = 0;
    std::vector<int> ipiv;
    std::vector<float> factor;
    std::vector<float> inverse;
};

// Factors a copy of m and inverts from that factorisation. The copy has NaN above its diagonal, so
// a routine that used the upper triangle would carry NaN into its results.
Result solve(const SymmetricMatrix& m) {
    Result r;
    r.ipiv.assign(static_cast<std::size_t>(m.n), 0);
    r.factor = lower_with_poisoned_upper(m);
    std::vector<float> work(work_length);
    r.factor_status = linalg::sytrf_lower(m.n, r.factor.data(), m.n, r.ipiv.data(), work.data(), work_length);
    // The inverse is formed in place, so it works on a copy and the factor stays available for the
    // residual and for the unchanged-on-failure check.
    r.inverse = r.factor;
    // Called even when the factorisation reported a zero pivot, because the singular cases compare
    // the two statuses.
    r.inverse_status = linalg::sytri_lower(m.n, r.inverse.data(), m.n, r.ipiv.data(), work.data());
    return r;
}

// Mirrors the lower triangle into a full matrix that solve can take again. The strict upper part
// of the input is never read, so its NaN markers do not spread.
SymmetricMatrix symmetric_from_lower(int n, const std::vector<float>& lower) {
    SymmetricMatrix m{n, std::vector<float>(static_cast<std::size_t>(n * n))};
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) {
            m(i, j) = m(j, i) = lower[static_cast<std::size_t>(i + j * n)];
        }
    }
    return m;
}

// A positive pivot entry p is a 1x1 block whose row was swapped with row p, counted from 1. Two
// equal negative entries are a 2x2 block whose second row was swapped with row -p. So {-3, -3, 3}
// means that rows 1 and 2 form a block, row 2 was swapped with row 3, and the last row is a 1x1
// block in place.
TEST(Symmetric, PivotChoicesOfHandCheckedMatrices) {
    struct Case {
        const char* what;
        SymmetricMatrix a;
        std::vector<int> ipiv;
    };
    const Case cases[] = {
        {"diagonally dominant: 1x1 blocks in place", from_rows(3, {4, 1, 0, 1, 3, 1, 0, 1, 2}), {1, 2, 3}},
        // |a00| = 1 < alpha * 2, but |a11| = 4.5 >= alpha * 2: a 1x1 pivot after swapping 0 and 1.
        {"1x1 with interchange", from_rows(2, {1, 2, 2, 4.5f}), {2, 2}},
        {"2x2 in place", from_rows(2, {0, 1, 1, 0}), {-2, -2}},
        // Column 0 peaks at row 2 and no diagonal is large: a 2x2 block after swapping 1 and 2.
        {"2x2 with interchange", from_rows(3, {0, 1, 3, 1, 0, 1, 3, 1, 0}), {-3, -3, 3}},
    };
    for (const Case& c : cases) {
        const Result r = solve(c.a);
        EXPECT_EQ(r.factor_status, 0) << c.what;
        EXPECT_EQ(r.inverse_status, 0) << c.what;
        EXPECT_EQ(r.ipiv, c.ipiv) << c.what;
        // The ratios are already divided by n, the norms and the unit roundoff, so the same bound
        // of 30 serves every order and scale.
        EXPECT_LT(factor_residual_ratio(c.a, r.factor, r.ipiv.data()), 30.0) << c.what;
        EXPECT_LT(inverse_residual_ratio(c.a, r.inverse), 30.0) << c.what;
    }
    // [0 1; 1 0] is its own inverse.
    const Result swap = solve(from_rows(2, {0, 1, 1, 0}));
    // Indices 0, 1 and 3 are (0,0), (1,0) and (1,1). Index 2 is (0,1), in the poisoned upper
    // triangle, so it is not compared.
    EXPECT_EQ(swap.inverse[0], 0.0f);
    EXPECT_EQ(swap.inverse[1], 1.0f);
    EXPECT_EQ(swap.inverse[3], 0.0f);
}

TEST(Symmetric, AccurateOnRandomIndefiniteMatrices) {
    int two_by_two = 0;
    for (int n = 1; n <= 8; ++n) {
        for (std::uint64_t seed = 0; seed < 100; ++seed) {
            // The same entries are tried with a full-sized diagonal and with one a thousand times
            // smaller, which leads the pivot search to 2x2 blocks.
            for (float diagonal_scale : {1.0f, 1e-3f}) {
                SCOPED_TRACE(testing::Message()
                             << "n " << n << " seed " << seed << " scale " << diagonal_scale);
                // Since n stays below 13, each pair of seed and order gives a different generator
                // seed: seed 2 with n 5 gives 31. Both scales share it, so their matrices differ
                // only on the diagonal.
                const SymmetricMatrix a =
                    random_symmetric(n, seed * 13 + static_cast<std::uint64_t>(n), diagonal_scale);
                const Result r = solve(a);
                // ASSERT leaves the test here, since the residuals mean nothing without a finished
                // factorisation and inverse.
                ASSERT_EQ(r.factor_status, 0);
                ASSERT_EQ(r.inverse_status, 0);
                EXPECT_LT(factor_residual_ratio(a, r.factor, r.ipiv.data()), 30.0);
                EXPECT_LT(inverse_residual_ratio(a, r.inverse), 30.0);
                // A 2x2 block adds two to the count, one for each of its negative entries.
                for (int p : r.ipiv) {
                    two_by_two += p < 0 ? 1 : 0;
                }
                // The inverse of the inverse is the matrix again, to within its condition.
                const SymmetricMatrix x = symmetric_from_lower(n, r.inverse);
                const Result back = solve(x);
                ASSERT_EQ(back.inverse_status, 0);
                const std::vector<double> full_a(a.values.begin(), a.values.end());
                const std::vector<double> full_x(x.values.begin(), x.values.end());
                const std::vector<double> again = full_from_lower(n, back.inverse.data(), n);
                std::vector<double> diff(again.size());
                for (std::size_t i = 0; i < diff.size(); ++i) {
                    diff[i] = again[i] - full_a[i];
                }
                // Rounding errors in x can be magnified by up to about the condition number when x
                // is inverted, so the bound has to grow with it.
                const double condition = one_norm(n, full_a) * one_norm(n, full_x);
                // With n = 4 and a condition of 1000, the relative difference may reach 30 * 4 *
                // 1000 * 6e-8, about 0.007.
                EXPECT_LT(one_norm(n, diff) / (n * one_norm(n, full_a) * condition * float_epsilon), 30.0);
            }
        }
    }
    EXPECT_GT(two_by_two, 0) << "the family exercises 2x2 blocks";
}

// The status counts pivots from 1. For the diagonal 1, 2, 0, 4 the first two steps succeed and the
// third finds zero, so both routines return 3.
TEST(Symmetric, SingularMatricesReportTheFirstZeroPivot) {
    struct Case {
        const char* what;
        SymmetricMatrix a;
        int status;
    };
    const Case cases[] = {
        {"all zero", from_rows(3, {0, 0, 0, 0, 0, 0, 0, 0, 0}), 1},
        {"diagonal with a zero in row 3", from_rows(4, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}), 3},
        {"zeroed row and column 0", from_rows(3, {0, 0, 0, 0, 2, 1, 0, 1, 3}), 1},
    };
    for (const Case& c : cases) {
        const Result r = solve(c.a);
        EXPECT_EQ(r.factor_status, c.status) << c.what;
        EXPECT_EQ(r.inverse_status, c.status) << c.what;
        // D is examined before anything is written: the factorisation is left as it was.
        for (int j = 0; j < c.a.n; ++j) {
            // Only the lower triangle is compared: the upper one holds NaN, which is unequal even
            // to itself.
            for (int i = j; i < c.a.n; ++i) {
                const std::size_t at = static_cast<std::size_t>(i + j * c.a.n);
                EXPECT_EQ(r.inverse[at], r.factor[at]) << c.what;
            }
        }
    }
    // A zeroed row and column inside a random matrix: found wherever it ends up after interchanges.
    for (int zeroed = 0; zeroed < 6; ++zeroed) {
        SymmetricMatrix a = random_symmetric(6, 40 + static_cast<std::uint64_t>(zeroed));
        for (int i = 0; i < 6; ++i) {
            a(i, zeroed) = a(zeroed, i) = 0.0f;
        }
        const Result r = solve(a);
        // The interchanges decide at which step the zero row comes up, so the test asks only for a
        // positive status that both routines agree on.
        EXPECT_GT(r.factor_status, 0) << "zeroed " << zeroed;
        EXPECT_EQ(r.inverse_status, r.factor_status) << "zeroed " << zeroed;
    }
    // A NaN diagonal is reported, not divided by.
    const Result with_nan = solve(from_rows(2, {nan, 1, 1, 2}));
    EXPECT_EQ(with_nan.factor_status, 1);
}

// A refused argument returns minus its position in the parameter list. For symv_lower, a is third
// and incy ninth, so they give -3 and -9.
TEST(Symmetric, InvalidArgumentsAreRefusedWithoutWriting) {
    std::vector<float> a(16, 5.0f);
    std::vector<int> ipiv(4, 9);
    std::vector<float> work(work_length, 7.0f);
    const std::vector<float> a_before = a;
    // The identity sequence is valid, so each sytri_lower case below fails only for the argument
    // it names.
    const std::vector<int> good_ipiv = {1, 2, 3, 4};
    struct Case {
        const char* what;
        int status;
        int expected;
    };
    // The calls run while this array is initialised, before the loop compares their statuses. An
    // lda of 0 is refused even for n = 0, so the leading dimension must be at least 1.
    const Case cases[] = {
        {"sytrf n < 0", linalg::sytrf_lower(-1, a.data(), 4, ipiv.data(), work.data(), work_length), -1},
        {"sytrf a null", linalg::sytrf_lower(4, nullptr, 4, ipiv.data(), work.data(), work_length), -2},
        {"sytrf lda < n", linalg::sytrf_lower(4, a.data(), 3, ipiv.data(), work.data(), work_length), -3},
        {"sytrf lda < 1", linalg::sytrf_lower(0, a.data(), 0, ipiv.data(), work.data(), work_length), -3},
        {"sytrf ipiv null", linalg::sytrf_lower(4, a.data(), 4, nullptr, work.data(), work_length), -4},
        {"sytrf work null", linalg::sytrf_lower(4, a.data(), 4, ipiv.data(), nullptr, work_length), -5},
        {"sytrf lwork 0", linalg::sytrf_lower(4, a.data(), 4, ipiv.data(), work.data(), 0), -6},
        {"sytf2 n < 0", linalg::sytf2_lower(-3, a.data(), 4, ipiv.data()), -1},
        {"sytf2 lda < n", linalg::sytf2_lower(4, a.data(), 2, ipiv.data()), -3},
        {"sytri n < 0", linalg::sytri_lower(-1, a.data(), 4, good_ipiv.data(), work.data()), -1},
        {"sytri a null", linalg::sytri_lower(4, nullptr, 4, good_ipiv.data(), work.data()), -2},
        {"sytri lda < n", linalg::sytri_lower(4, a.data(), 3, good_ipiv.data(), work.data()), -3},
        {"sytri ipiv null", linalg::sytri_lower(4, a.data(), 4, nullptr, work.data()), -4},
        {"sytri work null", linalg::sytri_lower(4, a.data(), 4, good_ipiv.data(), nullptr), -5},
        {"symv n < 0", linalg::symv_lower(-1, 1.0f, a.data(), 4, work.data(), 1, 0.0f, work.data(), 1), -1},
        {"symv a null", linalg::symv_lower(4, 1.0f, nullptr, 4, work.data(), 1, 0.0f, work.data(), 1), -3},
        {"symv lda < n", linalg::symv_lower(4, 1.0f, a.data(), 3, work.data(), 1, 0.0f, work.data(), 1), -4},
        {"symv x null", linalg::symv_lower(4, 1.0f, a.data(), 4, nullptr, 1, 0.0f, work.data(), 1), -5},
        {"symv incx 0", linalg::symv_lower(4, 1.0f, a.data(), 4, work.data(), 0, 0.0f, work.data(), 1), -6},
        {"symv y null", linalg::symv_lower(4, 1.0f, a.data(), 4, work.data(), 1, 0.0f, nullptr, 1), -8},
        {"symv incy 0", linalg::symv_lower(4, 1.0f, a.data(), 4, work.data(), 1, 0.0f, work.data(), 0), -9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
    }
    // One comparison after all the calls covers every buffer. A symv_lower call that went ahead
    // with beta = 0 would have overwritten the 7s in work.
    EXPECT_EQ(a, a_before);
    EXPECT_EQ(ipiv, std::vector<int>(4, 9));
    EXPECT_EQ(work, std::vector<float>(work_length, 7.0f));

    // Pivot sequences no lower factorisation produces would send the interchanges outside the matrix.
    const struct {
        const char* what;
        std::vector<int> ipiv;
    } invalid[] = {
        {"zero entry", {0, 2, 3, 4}},
        {"row beyond n", {5, 2, 3, 4}},
        {"1x1 naming a row above", {1, 1, 3, 4}},
        {"unpaired 2x2 entry", {-3, 2, 3, 4}},
        {"2x2 pair naming a row above its second", {-1, -1, 3, 4}},
        {"2x2 pair in the last row", {1, 2, 3, -4}},
        {"2x2 pair beyond n", {-5, -5, 3, 4}},
    };
    // In row k, counted from 1, a 1x1 entry must lie between k and n. A 2x2 pair needs two equal
    // entries naming a row between k + 1 and n. The pair {-1, -1} covers rows 1 and 2 but names
    // row 1, above its second row, so it is refused as argument 4.
    for (const auto& c : invalid) {
        EXPECT_EQ(linalg::sytri_lower(4, a.data(), 4, c.ipiv.data(), work.data()), -4) << c.what;
    }
    EXPECT_EQ(a, a_before);
}

TEST(Symmetric, WorkspaceQueryAndEmptyMatrix) {
    std::vector<float> a(4, 3.0f);
    std::vector<int> ipiv(2, 9);
    float work = 0.0f;
    // An lwork of -1 asks for the workspace size, which comes back as a float in the first element
    // of work.
    EXPECT_EQ(linalg::sytrf_lower(2, a.data(), 2, ipiv.data(), &work, -1), 0);
    EXPECT_EQ(work, 1.0f);
    EXPECT_EQ(a, std::vector<float>(4, 3.0f)) << "a query factors nothing";
    EXPECT_EQ(ipiv, std::vector<int>(2, 9));
    // With n = 0 there is nothing to read or write, so null arrays are accepted, while lda, the
    // increments and lwork still have to be valid.
    EXPECT_EQ(linalg::sytrf_lower(0, nullptr, 1, nullptr, &work, 1), 0);
    EXPECT_EQ(linalg::sytri_lower(0, nullptr, 1, nullptr, nullptr), 0);
    EXPECT_EQ(linalg::symv_lower(0, 1.0f, nullptr, 1, nullptr, 1, 0.0f, nullptr, 1), 0);
}

TEST(Symmetric, SymvWithIncrementsAndScalars) {
    // A = [1 2 3; 2 4 5; 3 5 6] in its lower triangle, the upper half poisoned.
    const float a[9] = {1, 2, 3, nan, 4, 5, nan, nan, 6};
    // x = (1, -1, 2) stored backwards with stride 2 (incx = -2), y with stride 3 holding NaN.
    const float x[5] = {2, 0, -1, 0, 1};
    // The stride uses elements 0, 3 and 6. With beta = 0 they must be overwritten rather than
    // scaled, because 0 * NaN is still NaN.
    float y[9] = {nan, 8, 8, nan, 8, 8, nan, 8, 8};
    // A negative increment starts at the far end: x(0) is x[4] = 1, x(1) is x[2] = -1 and x(2) is
    // x[0] = 2.
    EXPECT_EQ(linalg::symv_lower(3, 2.0f, a, 3, x, -2, 0.0f, y, 3), 0);
    // The expected values are 10, 16 and 20, small integers that a float holds exactly, so the
    // test compares for equality.
    EXPECT_EQ(y[0], 2.0f * (1 - 2 + 6));
    EXPECT_EQ(y[3], 2.0f * (2 - 4 + 10));
    EXPECT_EQ(y[6], 2.0f * (3 - 5 + 12));
    EXPECT_EQ(y[1], 8.0f) << "elements between the strides are not touched";

    // alpha = 0 scales y by beta and reads neither A nor x.
    float z[3] = {2, 4, -6};
    // The refused call must leave z alone, or the next call would halve it a second time.
    EXPECT_EQ(linalg::symv_lower(3, 0.0f, nullptr, 3, nullptr, 1, 0.5f, z, 1), -3) << "a is still checked";
    EXPECT_EQ(linalg::symv_lower(3, 0.0f, a, 3, x, 1, 0.5f, z, 1), 0);
    EXPECT_EQ(z[0], 1.0f);
    EXPECT_EQ(z[1], 2.0f);
    EXPECT_EQ(z[2], -3.0f);
    // beta = 1 accumulates.
    const float ones[3] = {1, 1, 1};
    // z still holds 1, 2, -3 from the scaling above. Adding the row sums in reverse order gives
    // 15, 13, 3.
    EXPECT_EQ(linalg::symv_lower(3, 1.0f, a, 3, ones, 1, 1.0f, z, -1), 0);
    EXPECT_EQ(z[2], -3.0f + 6.0f); // incy = -1: z[2] is y(0), row sum 6
    EXPECT_EQ(z[1], 2.0f + 11.0f); // row sum 11
    EXPECT_EQ(z[0], 1.0f + 14.0f); // row sum 14
}

} // namespace
} // namespace dravix::linalg_testing
