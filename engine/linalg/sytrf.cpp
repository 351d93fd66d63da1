// Bunch-Kaufman factorisation with the familiar workspace arguments: A = L * D * L^T, lower triangle.
//
//   n      in      order of A, n >= 0
//   a      in/out  on entry the lower triangle of A; on exit D and L (sytf2.cpp)
//   lda    in      leading dimension, lda >= max(1, n)
//   ipiv   out     pivot indices, counted from 1 (symmetric.h)
//   work   out     work[0] receives the workspace length this routine wants: 1
//   lwork  in      length of work: at least 1, or -1 to ask for the length without factoring
//
// Status: 0; -1 (n < 0), -2 (a null), -3 (lda too small), -4 (ipiv null), -5 (work null), -6 (lwork);
// k > 0 when D(k, k) is exactly zero (the factorisation is still complete).
//
// The orders the engine solves are far below any size where delaying the trailing updates would pay,
// so every order takes the unblocked path and the workspace is not needed.
#include "symmetric.h"

#include <algorithm>

namespace dravix::linalg {

int sytrf_lower(int n, float* a, int lda, int* ipiv, float* work, int lwork) {
    const bool query = lwork == -1;
    if (n < 0) {
        return -1;
    }
    if (n > 0 && a == nullptr && !query) {
        return -2;
    }
    if (lda < std::max(1, n)) {
        return -3;
    }
    if (n > 0 && ipiv == nullptr && !query) {
        return -4;
    }
    if (work == nullptr) {
        return -5;
    }
    if (lwork < 1 && !query) {
        return -6;
    }

    work[0] = 1.0f;
    if (query || n == 0) {
        return 0;
    }
    return sytf2_lower(n, a, lda, ipiv);
}

} // namespace dravix::linalg
