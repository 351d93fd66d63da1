// Bunch-Kaufman factorisation of a symmetric indefinite matrix, lower triangle, unblocked:
//   A = L * D * L^T
// L is a product of permutations and unit lower triangular blocks; D is block diagonal with 1x1 and 2x2
// blocks. Column k of the result holds D(k, k) on the diagonal and the multipliers of L below it (a 2x2
// block fills columns k and k + 1, D(k + 1, k) included).
//
//   n     in      order of A, n >= 0
//   a     in/out  on entry the lower triangle of A; on exit D and L as above
//   lda   in      leading dimension, lda >= max(1, n)
//   ipiv  out     pivot indices, counted from 1 (symmetric.h)
//
// Status: 0 on success; -1 (n < 0), -2 (a null), -3 (lda too small), -4 (ipiv null); k > 0 when
// D(k, k) is exactly zero (column k of the active block was zero, or its diagonal is NaN). The first
// such k is reported and the factorisation still runs to the end, as the inverse checks D first.
//
// Pivot choice (diagonal pivoting with partial search). At step k, with the trailing block active:
//   absakk = |A(k, k)|, colmax = the largest |A(i, k)| below the diagonal, at row imax;
//   - absakk >= alpha * colmax: 1x1 pivot at k, no interchange;
//   - otherwise rowmax = the largest off-diagonal |A(imax, j)| in row and column imax, and
//     - absakk >= alpha * colmax * (colmax / rowmax): 1x1 pivot at k, no interchange;
//     - |A(imax, imax)| >= alpha * rowmax: 1x1 pivot after interchanging k and imax;
//     - else a 2x2 pivot on rows k, k + 1 after interchanging k + 1 and imax.
// alpha = (1 + sqrt(17)) / 8 balances the element growth of the 1x1 and the 2x2 steps.
#include "blas.h"
#include "symmetric.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dravix::linalg {

int sytf2_lower(int n, float* a, int lda, int* ipiv) {
    if (n < 0) {
        return -1;
    }
    if (n > 0 && a == nullptr) {
        return -2;
    }
    if (lda < std::max(1, n)) {
        return -3;
    }
    if (n > 0 && ipiv == nullptr) {
        return -4;
    }

    const float alpha = (1.0f + std::sqrt(17.0f)) / 8.0f;
    auto A = [a, lda](int i, int j) -> float& { return element(a, lda, i, j); };

    int info = 0;
    int k = 0;
    while (k < n) {
        int kstep = 1;
        int kp = k;

        // The largest candidates: the diagonal and the largest element below it in column k.
        const float absakk = std::fabs(A(k, k));
        int imax = k;
        float colmax = 0.0f;
        if (k < n - 1) {
            imax = k + 1 + index_of_max_magnitude(n - k - 1, &A(k + 1, k), 1);
            colmax = std::fabs(A(imax, k));
        }

        if (std::max(absakk, colmax) == 0.0f || std::isnan(absakk)) {
            // Column k is zero (or its diagonal is NaN): D(k, k) stays as it is, nothing is eliminated.
            if (info == 0) {
                info = k + 1;
            }
            kp = k;
        } else {
            if (absakk >= alpha * colmax) {
                kp = k;
            } else {
                // rowmax: the largest off-diagonal magnitude in row imax of the active block, left of
                // the diagonal (row imax, columns k..imax-1) and below it (column imax).
                int jmax = k + index_of_max_magnitude(imax - k, &A(imax, k), lda);
                float rowmax = std::fabs(A(imax, jmax));
                if (imax < n - 1) {
                    jmax = imax + 1 + index_of_max_magnitude(n - imax - 1, &A(imax + 1, imax), 1);
                    rowmax = std::max(rowmax, std::fabs(A(jmax, imax)));
                }

                if (absakk >= alpha * colmax * (colmax / rowmax)) {
                    kp = k;
                } else if (std::fabs(A(imax, imax)) >= alpha * rowmax) {
                    kp = imax;
                } else {
                    kp = imax;
                    kstep = 2;
                }
            }

            // kk: the row and column that the pivot row imax moves into.
            const int kk = k + kstep - 1;
            if (kp != kk) {
                // Symmetric interchange of rows and columns kk and kp in the active block, on the lower
                // triangle: the parts below kp, between kk and kp (a column and a row trade places),
                // and the two diagonal elements.
                if (kp < n - 1) {
                    swap_vectors(n - kp - 1, &A(kp + 1, kk), 1, &A(kp + 1, kp), 1);
                }
                swap_vectors(kp - kk - 1, &A(kk + 1, kk), 1, &A(kp, kk + 1), lda);
                std::swap(A(kk, kk), A(kp, kp));
                if (kstep == 2) {
                    std::swap(A(k + 1, k), A(kp, k));
                }
            }

            if (kstep == 1) {
                // 1x1 pivot: column k holds W(k) = L(k) * D(k). The trailing block becomes
                //   A := A - L(k) * D(k) * L(k)^T = A - W(k) * (1 / D(k)) * W(k)^T
                // and column k is scaled to L(k) = W(k) / D(k).
                if (k < n - 1) {
                    const float d11 = 1.0f / A(k, k);
                    syr_lower(n - k - 1, -d11, &A(k + 1, k), 1, &A(k + 1, k + 1), lda);
                    scale_vector(n - k - 1, d11, &A(k + 1, k), 1);
                }
            } else {
                // 2x2 pivot: columns k and k + 1 hold (W(k) W(k+1)) = (L(k) L(k+1)) * D(k), with
                //   D(k) = [a b; b c] = b * [d22 1; 1 d11],  a = A(k,k), b = A(k+1,k), c = A(k+1,k+1),
                // d11 = c / b and d22 = a / b. Its inverse is
                //   inv(D(k)) = (1 / b) * t * [d11 -1; -1 d22],  t = 1 / (d11 * d22 - 1),
                // so for each later row j the multipliers are
                //   L(j, k)     = wk   = (t / b) * (d11 * W(j, k) - W(j, k+1))
                //   L(j, k + 1) = wkp1 = (t / b) * (d22 * W(j, k+1) - W(j, k))
                // and the trailing block becomes
                //   A := A - (W(k) W(k+1)) * inv(D(k)) * (W(k) W(k+1))^T,
                // column j losing W(i, k) * wk + W(i, k+1) * wkp1 in each row i >= j.
                if (k < n - 2) {
                    float d21 = A(k + 1, k);
                    const float d11 = A(k + 1, k + 1) / d21;
                    const float d22 = A(k, k) / d21;
                    const float t = 1.0f / (d11 * d22 - 1.0f);
                    d21 = t / d21;
                    for (int j = k + 2; j < n; ++j) {
                        const float wk = d21 * (d11 * A(j, k) - A(j, k + 1));
                        const float wkp1 = d21 * (d22 * A(j, k + 1) - A(j, k));
                        for (int i = j; i < n; ++i) {
                            A(i, j) = A(i, j) - A(i, k) * wk - A(i, k + 1) * wkp1;
                        }
                        A(j, k) = wk;
                        A(j, k + 1) = wkp1;
                    }
                }
            }
        }

        // The interchange, counted from 1; a 2x2 block marks both of its rows with the negated index.
        if (kstep == 1) {
            ipiv[k] = kp + 1;
        } else {
            ipiv[k] = -(kp + 1);
            ipiv[k + 1] = -(kp + 1);
        }
        k += kstep;
    }
    return info;
}

} // namespace dravix::linalg
