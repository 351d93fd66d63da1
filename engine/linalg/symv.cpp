// Symmetric matrix-vector product, lower triangle: y := alpha * A * x + beta * y.
//
//   n           in      order of A, n >= 0
//   alpha       in      scalar; alpha = 0 leaves A and x unread
//   a, lda      in      the lower triangle of A, column-major, lda >= max(1, n)
//   x, incx     in      n elements incx apart, incx != 0 (a negative increment starts from the end)
//   beta        in      scalar; beta = 0 clears y first, so whatever y held (NaN included) is dropped
//   y, incy     in/out  n elements incy apart, incy != 0
//
// Status: 0; -1 (n < 0), -3 (a null), -4 (lda too small), -5 (x null), -6 (incx = 0), -8 (y null),
// -9 (incy = 0). Nothing is written when the status is negative.
//
// Column j of the lower triangle serves twice: A(j, j) and A(i, j) for i > j scale x(j) into y(j) and
// y(i), and the same A(i, j) (standing for A(j, i) of the upper half) scale x(i) into y(j).
#include "blas.h"
#include "symmetric.h"

#include <algorithm>
#include <cstddef>

namespace dravix::linalg {

int symv_lower(
    int n, float alpha, const float* a, int lda, const float* x, int incx, float beta, float* y, int incy) {
    if (n < 0) {
        return -1;
    }
    if (n > 0 && a == nullptr) {
        return -3;
    }
    if (lda < std::max(1, n)) {
        return -4;
    }
    if (n > 0 && x == nullptr) {
        return -5;
    }
    if (incx == 0) {
        return -6;
    }
    if (n > 0 && y == nullptr) {
        return -8;
    }
    if (incy == 0) {
        return -9;
    }
    if (n == 0 || (alpha == 0.0f && beta == 1.0f)) {
        return 0;
    }

    // A negative increment walks the vector backwards from its last element, which sits at the
    // lowest address.
    const std::ptrdiff_t first_x = incx > 0 ? 0 : -stride_offset(n - 1, incx);
    const std::ptrdiff_t first_y = incy > 0 ? 0 : -stride_offset(n - 1, incy);
    auto X = [x, first_x, incx](int k) { return x[first_x + stride_offset(k, incx)]; };
    auto Y = [y, first_y, incy](int k) -> float& { return y[first_y + stride_offset(k, incy)]; };

    // y := beta * y
    if (beta != 1.0f) {
        for (int k = 0; k < n; ++k) {
            Y(k) = beta == 0.0f ? 0.0f : beta * Y(k);
        }
    }
    if (alpha == 0.0f) {
        return 0;
    }

    // y += alpha * A * x, one column of the lower triangle at a time.
    for (int j = 0; j < n; ++j) {
        const float scaled_xj = alpha * X(j);
        float column_dot = 0.0f;
        Y(j) = Y(j) + scaled_xj * element(a, lda, j, j);
        for (int i = j + 1; i < n; ++i) {
            Y(i) = Y(i) + scaled_xj * element(a, lda, i, j);
            column_dot = column_dot + element(a, lda, i, j) * X(i);
        }
        Y(j) = Y(j) + alpha * column_dot;
    }
    return 0;
}

} // namespace dravix::linalg
