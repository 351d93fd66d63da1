// The row stages of the fast pipeline, written once over a backend B that supplies B::lanes pixels
// per chunk and the arithmetic of the image primitives on them (backend_scalar.h, backend_sse2.h,
// backend_avx2.h). Each stage runs its chunks over columns x0 .. x1-1 and leaves the columns that do
// not fill a chunk to the scalar backend. A kernel translation unit includes its backend and this
// file; everything here has internal linkage, so each unit keeps the code its own flags compiled.
#pragma once

#include "backend_scalar.h"
#include "row_kernels.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace dravix::fast {
namespace {

template <class B>
void widen_columns(
    const std::uint8_t* frame, std::int16_t* padded, std::int16_t* gray, std::int32_t x0, std::int32_t x1) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto v = B::widen(frame + x);
        B::store(padded + x, v);
        B::store(gray + x, v);
    }
    if constexpr (B::lanes > 1) {
        widen_columns<ScalarBackend>(frame, padded, gray, x, x1);
    }
}

template <class B>
void smooth_along_row_columns(const std::int16_t* in, std::int16_t* out, std::int32_t x0, std::int32_t x1) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x,
                 B::smooth5(B::load(in + x - 2),
                            B::load(in + x - 1),
                            B::load(in + x),
                            B::load(in + x + 1),
                            B::load(in + x + 2)));
    }
    if constexpr (B::lanes > 1) {
        smooth_along_row_columns<ScalarBackend>(in, out, x, x1);
    }
}

template <class B>
void smooth_across_rows_columns(const std::array<const std::int16_t*, 5>& rows,
                                std::int16_t* out,
                                std::int32_t x0,
                                std::int32_t x1) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x,
                 B::smooth5(B::load(rows[0] + x),
                            B::load(rows[1] + x),
                            B::load(rows[2] + x),
                            B::load(rows[3] + x),
                            B::load(rows[4] + x)));
    }
    if constexpr (B::lanes > 1) {
        smooth_across_rows_columns<ScalarBackend>(rows, out, x, x1);
    }
}

template <class B>
void recursive_columns(const RecursiveRow& row, std::int32_t x0, std::int32_t x1) {
    const auto w = B::weights(row.weights.a, row.weights.b);
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto previous = B::load(row.previous + x);
        const auto smoothed = B::blend(B::load(row.spacesmooth + x), previous, w);
        B::store(row.timederiv + x, B::subs(smoothed, previous));
        B::store(row.timesmooth + x, smoothed);
        B::store(row.prevtimesmooth + x, smoothed);
        B::store(row.source + x, smoothed);
    }
    if constexpr (B::lanes > 1) {
        recursive_columns<ScalarBackend>(row, x, x1);
    }
}

template <class B>
void blend_columns(const std::int16_t* a,
                   const std::int16_t* b,
                   BlendWeights weights,
                   std::int16_t* out,
                   std::int32_t x0,
                   std::int32_t x1) {
    const auto w = B::weights(weights.a, weights.b);
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x, B::blend(B::load(a + x), B::load(b + x), w));
    }
    if constexpr (B::lanes > 1) {
        blend_columns<ScalarBackend>(a, b, weights, out, x, x1);
    }
}

template <class B>
void batch_columns(const BatchRow& row, std::int32_t x0, std::int32_t x1) {
    const auto w = B::weights(row.weights.a, row.weights.b);
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto forward = B::blend(B::load(row.oldest + x), B::load(row.fourth + x), w);
        const auto backward = B::blend(B::load(row.newest + x), B::load(row.second + x), w);
        B::store(row.oldest_out + x, backward);
        B::store(row.timederiv + x, B::subs(forward, backward));
    }
    if constexpr (B::lanes > 1) {
        batch_columns<ScalarBackend>(row, x, x1);
    }
}

// The output step for one closed step set: derivatives (0x01), squared time derivative (0x02),
// products (0x04), squared gradient (0x08), validation (0x10), flow magnitude (0x20) and flow
// components (0x40), all from registers.
template <class B, std::int32_t Steps>
void output_columns(const OutputRow& row, std::int32_t x0, std::int32_t x1) {
    constexpr bool squared_time = (Steps & 0x02) != 0;
    constexpr bool products = (Steps & 0x04) != 0;
    constexpr bool gradient = (Steps & 0x08) != 0;
    constexpr bool validation = (Steps & 0x10) != 0;
    constexpr bool magnitude = (Steps & 0x20) != 0;
    constexpr bool components = (Steps & 0x40) != 0;
    const std::int16_t* const centre = row.source[2];
    const auto timederiv_below = B::splat(row.thresholds.timederiv_minus_one);
    const auto gradient_below = B::splat(row.thresholds.gradient_minus_one);
    const auto scale = B::splat(row.thresholds.flowmag_scale);
    const auto minus_one = B::splat(-1);
    const auto zero = B::zero();

    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto ix = B::derive5(B::load(centre + x - 2),
                                   B::load(centre + x - 1),
                                   B::load(centre + x + 1),
                                   B::load(centre + x + 2));
        const auto iy = B::derive5(B::load(row.source[0] + x),
                                   B::load(row.source[1] + x),
                                   B::load(row.source[3] + x),
                                   B::load(row.source[4] + x));
        const auto it = B::load(row.timederiv_in + x);
        B::store(row.horzderiv + x, ix);
        B::store(row.vertderiv + x, iy);
        B::store(row.timederiv + x, it);
        if constexpr (squared_time) {
            const auto stt = B::square_sat(it);
            B::store(row.squaredtimederiv + x, stt);
            if constexpr (products) {
                const auto ht = B::mul_sat(it, ix);
                const auto vt = B::mul_sat(it, iy);
                const auto sx = B::square_sat(ix);
                const auto sy = B::square_sat(iy);
                B::store(row.horzvertderiv + x, B::mul_sat(ix, iy));
                B::store(row.horztimederiv + x, ht);
                B::store(row.verttimederiv + x, vt);
                B::store(row.squaredhorzderiv + x, sx);
                B::store(row.squaredvertderiv + x, sy);
                if constexpr (gradient) {
                    const auto sg = B::adds(sx, sy);
                    B::store(row.squaredgradient + x, sg);
                    if constexpr (validation) {
                        const auto sst = B::mul_sat(stt, scale);
                        const auto margin = B::subs(sst, sg);
                        const auto time_ok = B::greater(stt, timederiv_below);
                        const auto gradient_ok = B::greater(sg, gradient_below);
                        const auto valid =
                            B::both(B::both(B::greater(margin, minus_one), time_ok), gradient_ok);
                        B::store(row.scaledsquaredtimederiv + x, sst);
                        B::store(row.flowmagmargin + x, margin);
                        B::store_mask(row.timederivmask + x, time_ok);
                        B::store_mask(row.gradmask + x, gradient_ok);
                        B::store_mask(row.validdatamask + x, valid);
                        if constexpr (magnitude || components) {
                            // A valid pixel without gradient gets 0.0 like an invalid one.
                            const auto live = B::both(valid, B::greater(sg, zero));
                            if (B::any(live)) {
                                if constexpr (magnitude) {
                                    B::flow_magnitude(it, sg, live, row.inverse_sqrt, row.flowmagnitude + x);
                                }
                                if constexpr (components) {
                                    B::flow_components(ht, vt, sg, live, row.horzflow + x, row.vertflow + x);
                                }
                            } else {
                                if constexpr (magnitude) {
                                    B::store_zero_floats(row.flowmagnitude + x);
                                }
                                if constexpr (components) {
                                    B::store_zero_floats(row.horzflow + x);
                                    B::store_zero_floats(row.vertflow + x);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    if constexpr (B::lanes > 1) {
        output_columns<ScalarBackend, Steps>(row, x, x1);
    }
}

// The kernel table of one backend; stream_copy and fence come from the unit.
template <class B>
constexpr RowKernels
make_row_kernels(SimdLevel level, void (*stream_copy)(void*, const void*, std::size_t), void (*fence)()) {
    RowKernels k;
    k.level = level;
    k.widen = [](const std::uint8_t* frame, std::int16_t* padded, std::int16_t* gray, std::int32_t width) {
        widen_columns<B>(frame, padded, gray, 0, width);
    };
    k.smooth_along_row = [](const std::int16_t* padded, std::int16_t* out, std::int32_t width) {
        smooth_along_row_columns<B>(padded, out, 0, width);
    };
    k.smooth_across_rows = [](const std::array<const std::int16_t*, 5>& rows,
                              std::int16_t* out,
                              std::int32_t width) { smooth_across_rows_columns<B>(rows, out, 0, width); };
    k.recursive = [](const RecursiveRow& row, std::int32_t width) { recursive_columns<B>(row, 0, width); };
    k.blend = [](const std::int16_t* a,
                 const std::int16_t* b,
                 BlendWeights w,
                 std::int16_t* out,
                 std::int32_t width) { blend_columns<B>(a, b, w, out, 0, width); };
    k.batch = [](const BatchRow& row, std::int32_t width) { batch_columns<B>(row, 0, width); };
    // Keep in the order of output_step_sets.
    k.output = {
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x01>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x03>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x07>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x0F>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x1F>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x3F>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x5F>(row, 0, width); },
        [](const OutputRow& row, std::int32_t width) { output_columns<B, 0x7F>(row, 0, width); },
    };
    static_assert(output_step_sets[0] == 0x01 && output_step_sets[7] == 0x7F);
    k.stream_copy = stream_copy;
    k.fence = fence;
    return k;
}

} // namespace
} // namespace dravix::fast
