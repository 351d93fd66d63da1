// Which vector instructions the moment passes may use on this processor.
#include "moments_detail.h"

namespace dravix::imaging {

VectorPath best_vector_path() {
#if defined(DRAVIX_MOMENTS_AVX2)
    // The compiler's runtime check also asks the operating system whether it saves the wide registers.
    if (__builtin_cpu_supports("avx2")) {
        return VectorPath::avx2;
    }
#endif
#if defined(__SSE2__)
    return VectorPath::sse2;
#else
    return VectorPath::scalar;
#endif
}

VectorPath usable_vector_path(VectorPath wanted) {
    const VectorPath best = best_vector_path();
    // Ordered from narrow to wide: scalar, sse2, avx2.
    auto width = [](VectorPath path) {
        return path == VectorPath::avx2 ? 2 : path == VectorPath::sse2 ? 1 : 0;
    };
    if (wanted == VectorPath::automatic || width(wanted) > width(best)) {
        return best;
    }
    return wanted;
}

} // namespace dravix::imaging
