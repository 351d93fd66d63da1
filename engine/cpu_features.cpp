#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define DRAVIX_X86 1
#endif

namespace dravix {

namespace {

constexpr std::int64_t fallback_cache_bytes = std::int64_t{8} << 20;

#if defined(DRAVIX_X86)
// Deterministic cache parameters (Intel leaf 4, AMD leaf 0x8000001D share the layout): the size of the
// highest level listed, or 0 when the leaf lists none.
std::int64_t largest_listed_cache(unsigned leaf) {
    std::int64_t best = 0;
    int best_level = 0;
    // The cap ends the walk even if no entry of type 0 ever turns up.
    for (unsigned index = 0; index < 16; ++index) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid_count(leaf, index, &a, &b, &c, &d) == 0) {
            break;
        }
        const unsigned type = a & 0x1F;
        if (type == 0) {
            break;
        }
        const int level = static_cast<int>((a >> 5) & 0x7);
        const std::int64_t ways = ((b >> 22) & 0x3FF) + 1;
        const std::int64_t partitions = ((b >> 12) & 0x3FF) + 1;
        const std::int64_t line = (b & 0xFFF) + 1;
        // CPUID stores these four counts minus one; c is widened first so that adding one cannot
        // wrap. Fields 15, 0, 63 and 8191 give 16 x 1 x 64 x 8192 bytes, or 8 MiB.
        const std::int64_t sets = std::int64_t{c} + 1;
        if (type != 2 && level >= best_level) { // not an instruction cache
            best_level = level;
            best = ways * partitions * line * sets;
        }
    }
    return best;
}
#endif

} // namespace

SimdLevel best_simd_level() {
#if defined(DRAVIX_X86)
    __builtin_cpu_init();
#if defined(DRAVIX_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        return SimdLevel::avx2;
    }
#endif
#if defined(__SSE2__)
    return SimdLevel::sse2;
#else
    return SimdLevel::scalar;
#endif
#elif defined(__EMSCRIPTEN__) && defined(__SSE2__)
    // WebAssembly built with -msse2 -msimd128: the SSE2 kernels run on emscripten's SIMD128 headers.
    return SimdLevel::sse2;
#else
    return SimdLevel::scalar;
#endif
}

SimdLevel usable_simd_level(SimdLevel wanted) {
    const SimdLevel best = best_simd_level();
    // Relies on SimdLevel's enumerators staying in narrow-to-wide order: avx2 wanted where sse2 is
    // best gives sse2, while scalar stays scalar.
    return static_cast<int>(wanted) > static_cast<int>(best) ? best : wanted;
}

std::int64_t last_level_cache_bytes() {
#if defined(DRAVIX_X86)
    const auto max_basic = static_cast<unsigned>(__get_cpuid_max(0, nullptr));
    const auto max_extended = static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr));
    std::int64_t bytes = 0;
    if (max_basic >= 4) {
        bytes = largest_listed_cache(4);
    }
    if (bytes == 0 && max_extended >= 0x8000001Du) {
        bytes = largest_listed_cache(0x8000001Du);
    }
    if (bytes == 0 && max_extended >= 0x80000006u) {
        // Older AMD: L3 size in 512 KiB units.
        unsigned a = 0, b = 0, c = 0, d = 0;
        __get_cpuid(0x80000006u, &a, &b, &c, &d);
        // The product needs 64 bits, since the 14-bit count can reach almost 8 GiB; a count of 16
        // gives 8 MiB.
        bytes = std::int64_t{d >> 18} * (std::int64_t{512} << 10);
    }
    return bytes > 0 ? bytes : fallback_cache_bytes;
#else
    return fallback_cache_bytes;
#endif
}

} // namespace dravix
