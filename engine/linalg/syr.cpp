// Symmetric rank-1 update, lower triangle: A := alpha * x * x^T + A.
//
//   n      in      order of A (nothing happens when n < 1)
//   alpha  in      scalar
//   x      in      n elements, incx apart (incx > 0)
//   a      in/out  the lower triangle of A, column-major, leading dimension lda >= n
//
// Internal to the solver: its callers pass checked arguments, so it checks none.
#include "blas.h"

namespace dravix::linalg {

void syr_lower(int n, float alpha, const float* x, int incx, float* a, int lda) {
    for (int j = 0; j < n; ++j) {
        const float xj = x[stride_offset(j, incx)];
        // A zero x(j) adds nothing to column j: skipping it also keeps an infinite alpha from turning
        // 0 * inf into NaN there.
        if (xj == 0.0f) {
            continue;
        }
        // Column j gains x(i) * (alpha * x(j)) for i >= j.
        const float scaled = alpha * xj;
        for (int i = j; i < n; ++i) {
            element(a, lda, i, j) = element(a, lda, i, j) + x[stride_offset(i, incx)] * scaled;
        }
    }
}

} // namespace dravix::linalg
