// Inverse of a symmetric indefinite matrix from its Bunch-Kaufman factorisation A = L * D * L^T (lower
// triangle, as sytrf_lower leaves it).
//
//   n     in      order of A, n >= 0
//   a     in/out  on entry D and L; on exit the lower triangle of inv(A)
//   lda   in      leading dimension, lda >= max(1, n)
//   ipiv  in      pivot indices of the factorisation, counted from 1 (symmetric.h)
//   work  out     workspace of n values
//
// Status: 0 on success; -1 (n < 0), -2 (a null), -3 (lda too small), -4 (ipiv null, or not a pivot
// sequence a lower factorisation can produce), -5 (work null); k > 0 when D(k, k) is exactly zero, the
// first such k from the top. D is examined before anything is written, so a singular D leaves a as it
// was.
//
// Method. Write the active part from row k down as
//   A_k = [d  l^T; l  A_{k+1}] = [1 0; m L_{k+1}] * [D_k 0; 0 D_{k+1}] * [1 0; m L_{k+1}]^T.
// Working from the bottom block up, the inverse X_{k+1} of the trailing part is already in place, and
//   inv(A_k) = [inv(D_k) + m^T X_{k+1} m   -(X_{k+1} m)^T; -X_{k+1} m   X_{k+1}]
// with m the multipliers of L below the block. The interchanges of the factorisation are then undone on
// the inverted part, last step first.
#include "blas.h"
#include "symmetric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace dravix::linalg {

namespace {

// True when ipiv is a block structure sytf2_lower can produce: each 1x1 entry names a row at or below
// its own, each 2x2 pair has two equal negative entries naming a row at or below the pair's second row.
// Anything else would send the interchanges outside the matrix.
bool valid_lower_pivots(int n, const int* ipiv) {
    int k = 0;
    while (k < n) {
        const int p = ipiv[k];
        if (p > 0) {
            if (p < k + 1 || p > n) {
                return false;
            }
            k += 1;
        } else {
            if (p == 0 || k + 1 >= n || ipiv[k + 1] != p || -p < k + 2 || -p > n) {
                return false;
            }
            k += 2;
        }
    }
    return true;
}

} // namespace

int sytri_lower(int n, float* a, int lda, const int* ipiv, float* work) {
    if (n < 0) {
        return -1;
    }
    if (n > 0 && a == nullptr) {
        return -2;
    }
    if (lda < std::max(1, n)) {
        return -3;
    }
    if (n > 0 && (ipiv == nullptr || !valid_lower_pivots(n, ipiv))) {
        return -4;
    }
    if (n > 0 && work == nullptr) {
        return -5;
    }
    if (n == 0) {
        return 0;
    }

    auto A = [a, lda](int i, int j) -> float& { return element(a, lda, i, j); };

    // D must be nonsingular: a 1x1 block with an exactly zero diagonal has no inverse. (A 2x2 block of
    // the factorisation is never singular: the pivot test bounds its determinant away from zero.)
    for (int i = 0; i < n; ++i) {
        if (ipiv[i] > 0 && A(i, i) == 0.0f) {
            return i + 1;
        }
    }

    int k = n - 1;
    while (k >= 0) {
        const int below = n - k - 1; // rows under the current block
        int kstep = 1;
        if (ipiv[k] > 0) {
            // 1x1 block: inv(D_k) = 1 / d. With m = column k below the diagonal:
            //   column k below := -X_{k+1} * m,   A(k, k) := 1 / d + m^T X_{k+1} m.
            A(k, k) = 1.0f / A(k, k);
            if (below > 0) {
                copy_vector(below, &A(k + 1, k), 1, work, 1);
                symv_lower(below, -1.0f, &A(k + 1, k + 1), lda, work, 1, 0.0f, &A(k + 1, k), 1);
                A(k, k) = A(k, k) - dot(below, work, 1, &A(k + 1, k), 1);
            }
        } else {
            // 2x2 block on rows k - 1, k: D_k = [p q; q r]. With t = |q|, ak = p / t, akp1 = r / t and
            // akkp1 = q / t (= +-1), det(D_k) = t * d for d = t * (ak * akp1 - 1), and
            //   inv(D_k) = (1 / d) * [akp1 -akkp1; -akkp1 ak].
            const float t = std::fabs(A(k, k - 1));
            const float ak = A(k - 1, k - 1) / t;
            const float akp1 = A(k, k) / t;
            const float akkp1 = A(k, k - 1) / t;
            const float d = t * (ak * akp1 - 1.0f);
            A(k - 1, k - 1) = akp1 / d;
            A(k, k) = ak / d;
            A(k, k - 1) = -akkp1 / d;
            if (below > 0) {
                // The same identity for the two columns m1 (column k - 1 below) and m2 (column k below):
                //   column k below     := -X m2,   A(k, k)         += m2^T X m2
                //   A(k, k - 1)        += m1^T X m2 (m1 against the new column k, negated)
                //   column k - 1 below := -X m1,   A(k - 1, k - 1) += m1^T X m1
                copy_vector(below, &A(k + 1, k), 1, work, 1);
                symv_lower(below, -1.0f, &A(k + 1, k + 1), lda, work, 1, 0.0f, &A(k + 1, k), 1);
                A(k, k) = A(k, k) - dot(below, work, 1, &A(k + 1, k), 1);
                A(k, k - 1) = A(k, k - 1) - dot(below, &A(k + 1, k), 1, &A(k + 1, k - 1), 1);
                copy_vector(below, &A(k + 1, k - 1), 1, work, 1);
                symv_lower(below, -1.0f, &A(k + 1, k + 1), lda, work, 1, 0.0f, &A(k + 1, k - 1), 1);
                A(k - 1, k - 1) = A(k - 1, k - 1) - dot(below, work, 1, &A(k + 1, k - 1), 1);
            }
            kstep = 2;
        }

        // Undo the interchange of rows and columns k and kp that the factorisation made at this step,
        // on the lower triangle of the inverted part (rows k - kstep + 1 to n - 1).
        const int kp = std::abs(ipiv[k]) - 1;
        if (kp != k) {
            if (kp < n - 1) {
                swap_vectors(n - kp - 1, &A(kp + 1, k), 1, &A(kp + 1, kp), 1);
            }
            swap_vectors(kp - k - 1, &A(k + 1, k), 1, &A(kp, k + 1), lda);
            std::swap(A(k, k), A(kp, kp));
            if (kstep == 2) {
                std::swap(A(k, k - 1), A(kp, k - 1));
            }
        }
        k -= kstep;
    }
    return 0;
}

} // namespace dravix::linalg
