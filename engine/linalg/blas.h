// Internal building blocks of the symmetric solver: the vector operations and the rank-1 update that
// the factorisation and the inverse are written in. Vectors are n elements, inc apart (inc > 0 here:
// the solver never walks backwards). Sums run from the first element to the last, one at a time.
#pragma once

#include <cmath>
#include <cstddef>

namespace dravix::linalg {

// Element (i, j) of a column-major matrix; 64-bit offsets, so that no product of indices can wrap.
inline float& element(float* a, int lda, int i, int j) {
    return a[static_cast<std::ptrdiff_t>(i) + static_cast<std::ptrdiff_t>(j) * lda];
}
inline const float& element(const float* a, int lda, int i, int j) {
    return a[static_cast<std::ptrdiff_t>(i) + static_cast<std::ptrdiff_t>(j) * lda];
}

// Offset of the k-th element of a strided vector.
inline std::ptrdiff_t stride_offset(int k, int inc) {
    return static_cast<std::ptrdiff_t>(k) * inc;
}

// Offset (from 0) of the first element of largest magnitude; 0 when n < 1. A NaN never wins over a
// number found before it.
inline int index_of_max_magnitude(int n, const float* x, int inc) {
    int best = 0;
    if (n < 1) {
        return best;
    }
    float largest = std::fabs(x[0]);
    for (int k = 1; k < n; ++k) {
        const float magnitude = std::fabs(x[stride_offset(k, inc)]);
        if (magnitude > largest) {
            best = k;
            largest = magnitude;
        }
    }
    return best;
}

inline void swap_vectors(int n, float* x, int incx, float* y, int incy) {
    for (int k = 0; k < n; ++k) {
        const float t = x[stride_offset(k, incx)];
        x[stride_offset(k, incx)] = y[stride_offset(k, incy)];
        y[stride_offset(k, incy)] = t;
    }
}

inline void copy_vector(int n, const float* x, int incx, float* y, int incy) {
    for (int k = 0; k < n; ++k) {
        y[stride_offset(k, incy)] = x[stride_offset(k, incx)];
    }
}

// x := factor * x
inline void scale_vector(int n, float factor, float* x, int inc) {
    for (int k = 0; k < n; ++k) {
        x[stride_offset(k, inc)] = factor * x[stride_offset(k, inc)];
    }
}

// sum of x[k] * y[k], accumulated in single precision from k = 0 up.
inline float dot(int n, const float* x, int incx, const float* y, int incy) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        sum = sum + x[stride_offset(k, incx)] * y[stride_offset(k, incy)];
    }
    return sum;
}

// A := alpha * x * x^T + A on the lower triangle of the n x n matrix A.
void syr_lower(int n, float alpha, const float* x, int incx, float* a, int lda);

} // namespace dravix::linalg
