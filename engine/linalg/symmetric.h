// The small symmetric solver of the affine fit: Bunch-Kaufman factorisation of a symmetric indefinite
// single-precision matrix, its inverse, and the symmetric matrix-vector product.
//
// Conventions shared by every routine here:
// - Matrices are column-major with leading dimension lda: element (i, j), counted from 0, lives at
//   a[i + j * lda]. Only the lower triangle (i >= j) is read or written; the strict upper triangle is
//   never touched and may hold anything.
// - Pivot indices are counted from 1 so that their sign can mark a 2x2 block: ipiv[k] = p > 0 means a
//   1x1 block at k after rows and columns k and p - 1 were interchanged; ipiv[k] = ipiv[k + 1] = -p < 0
//   means a 2x2 block at k, k + 1 after rows and columns k + 1 and p - 1 were interchanged.
// - The status is 0 on success; -i when argument number i (counted from 1) is invalid, in which case
//   nothing is written; i > 0 when the i-th diagonal element of D (counted from 1) is exactly zero.
// - The arithmetic is plain single precision in a fixed order (the build forbids contraction into fused
//   multiply-adds), so every build gives the same bits.
#pragma once

namespace dravix::linalg {

// Factors the symmetric matrix A (lower triangle) as A = L * D * L^T, where L is unit lower triangular
// with interchanges and D is block diagonal with 1x1 and 2x2 blocks. Unblocked column-by-column form.
//   n     in      order of A, n >= 0
//   a     in/out  on entry A; on exit D and the multipliers of L, in the lower triangle
//   lda   in      leading dimension, lda >= max(1, n)
//   ipiv  out     n pivot indices (see above)
// Status: 0, -i for an invalid argument, or k > 0 when D(k, k) is exactly zero; the factorisation is
// then complete, but D is singular and must not be used to solve or invert.
int sytf2_lower(int n, float* a, int lda, int* ipiv);

// The same factorisation with a workspace argument, for callers that pass one.
//   work   out     workspace; only work[0] is written, with the length this routine would like (1)
//   lwork  in      length of work, >= 1; -1 asks for the length only and factors nothing
// Every order is factored by the unblocked form, so the pivots are those of sytf2_lower.
// Status: as sytf2_lower; -6 when lwork is neither -1 nor at least 1.
int sytrf_lower(int n, float* a, int lda, int* ipiv, float* work, int lwork);

// Inverts A from the factorisation that sytrf_lower or sytf2_lower left.
//   n     in      order of A, n >= 0
//   a     in/out  on entry the factorisation; on exit the lower triangle of inv(A)
//   lda   in      leading dimension, lda >= max(1, n)
//   ipiv  in      the pivot indices of the factorisation; checked to describe a valid block structure
//   work  out     workspace of n values
// Status: 0; -i for an invalid argument (-4 when ipiv is not a valid pivot sequence); k > 0 when
// D(k, k) is exactly zero, the first such k from the top, found before anything is written.
int sytri_lower(int n, float* a, int lda, const int* ipiv, float* work);

// y := alpha * A * x + beta * y with the symmetric A held in its lower triangle.
//   n           in      order of A, n >= 0
//   alpha       in      scalar; 0 skips A and x
//   a, lda      in      the matrix, lda >= max(1, n)
//   x, incx     in      vector of n elements, incx apart (incx != 0; negative runs from the end)
//   beta        in      scalar; 0 sets y to zero first, whatever y held
//   y, incy     in/out  vector of n elements, incy apart (incy != 0)
// Status: 0, or -i for an invalid argument.
int symv_lower(
    int n, float alpha, const float* a, int lda, const float* x, int incx, float beta, float* y, int incy);

} // namespace dravix::linalg
