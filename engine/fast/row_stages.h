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
#include <type_traits>

namespace dravix::fast {
namespace {

// Streams up to `budget` bytes of the queue. A piece that does not finish its segment ends on a cache
// line of the destination, so that every line is written by one run of non-temporal stores.
template <class B>
void drain(WriteBehind& behind, std::size_t budget) {
    while (budget > 0 && behind.next < behind.count) {
        StreamSegment& s = behind.segments[behind.next];
        std::size_t n = s.bytes;
        if (n > budget) {
            const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(s.dst);
            const std::uintptr_t end = (start + budget) & ~std::uintptr_t{63};
            n = end > start ? end - start : 64 - (start & 63);
            n = n < s.bytes ? n : s.bytes;
        }
        B::stream(s.dst, s.src, n);
        s.dst += n;
        s.src += n;
        s.bytes -= n;
        budget = n < budget ? budget - n : 0;
        if (s.bytes == 0) {
            ++behind.next;
        }
    }
}

// After every fourth chunk: a share of the rows queued by the previous step.
template <class B>
void drain_share(WriteBehind* behind, std::int32_t x) {
    if (behind != nullptr && (x & (4 * B::lanes - 1)) == 0 && behind->next < behind->count) {
        drain<B>(*behind, 4 * behind->per_chunk);
    }
}

template <class B>
void widen_columns(const std::uint8_t* frame,
                   std::int16_t* padded,
                   std::int16_t* gray,
                   std::int32_t x0,
                   std::int32_t x1,
                   WriteBehind* behind) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto v = B::widen(frame + x);
        B::store(padded + x, v);
        B::store(gray + x, v);
        drain_share<B>(behind, x);
    }
    if constexpr (B::lanes > 1) {
        widen_columns<ScalarBackend>(frame, padded, gray, x, x1, nullptr);
    }
}

template <class B>
void smooth_along_row_columns(
    const std::int16_t* in, std::int16_t* out, std::int32_t x0, std::int32_t x1, WriteBehind* behind) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x,
                 B::smooth5(B::load(in + x - 2),
                            B::load(in + x - 1),
                            B::load(in + x),
                            B::load(in + x + 1),
                            B::load(in + x + 2)));
        drain_share<B>(behind, x);
    }
    if constexpr (B::lanes > 1) {
        smooth_along_row_columns<ScalarBackend>(in, out, x, x1, nullptr);
    }
}

template <class B>
void smooth_across_rows_columns(const std::array<const std::int16_t*, 5>& rows,
                                std::int16_t* out,
                                std::int32_t x0,
                                std::int32_t x1,
                                WriteBehind* behind) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x,
                 B::smooth5(B::load(rows[0] + x),
                            B::load(rows[1] + x),
                            B::load(rows[2] + x),
                            B::load(rows[3] + x),
                            B::load(rows[4] + x)));
        drain_share<B>(behind, x);
    }
    if constexpr (B::lanes > 1) {
        smooth_across_rows_columns<ScalarBackend>(rows, out, x, x1, nullptr);
    }
}

// Which weights of a weighted sum are 32768 or more (bit 0 for a, bit 1 for b): the vector blends
// are specialised for each combination. Calls body with that combination as a compile-time constant.
template <class Body>
void with_high_weights(BlendWeights w, Body&& body) {
    switch ((w.a >= 32768 ? 1 : 0) | (w.b >= 32768 ? 2 : 0)) {
    case 0:
        body(std::integral_constant<int, 0>{});
        break;
    case 1:
        body(std::integral_constant<int, 1>{});
        break;
    case 2:
        body(std::integral_constant<int, 2>{});
        break;
    default:
        body(std::integral_constant<int, 3>{});
        break;
    }
}

template <class B, int High>
std::int32_t
recursive_chunks(const RecursiveRow& row, std::int32_t x0, std::int32_t x1, WriteBehind* behind) {
    const auto w = B::weights(row.weights.a, row.weights.b);
    const std::int16_t* const spacesmooth = row.spacesmooth;
    const std::int16_t* const previous = row.previous;
    std::int16_t* const timesmooth = row.timesmooth;
    std::int16_t* const prevtimesmooth = row.prevtimesmooth;
    std::int16_t* const source = row.source;
    std::int16_t* const timederiv = row.timederiv;
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto p = B::load(previous + x);
        const auto smoothed = B::template blend<High>(B::load(spacesmooth + x), p, w);
        B::store(timederiv + x, B::subs(smoothed, p));
        B::store(timesmooth + x, smoothed);
        B::store(prevtimesmooth + x, smoothed);
        B::store(source + x, smoothed);
        drain_share<B>(behind, x);
    }
    return x;
}

template <class B>
void recursive_columns(const RecursiveRow& row, std::int32_t x0, std::int32_t x1, WriteBehind* behind) {
    std::int32_t x = x0;
    with_high_weights(
        row.weights, [&](auto high) { x = recursive_chunks<B, decltype(high)::value>(row, x0, x1, behind); });
    if constexpr (B::lanes > 1) {
        recursive_columns<ScalarBackend>(row, x, x1, nullptr);
    }
}

template <class B, int High>
std::int32_t blend_chunks(const std::int16_t* a,
                          const std::int16_t* b,
                          BlendWeights weights,
                          std::int16_t* out,
                          std::int32_t x0,
                          std::int32_t x1,
                          WriteBehind* behind) {
    const auto w = B::weights(weights.a, weights.b);
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x, B::template blend<High>(B::load(a + x), B::load(b + x), w));
        drain_share<B>(behind, x);
    }
    return x;
}

template <class B>
void blend_columns(const std::int16_t* a,
                   const std::int16_t* b,
                   BlendWeights weights,
                   std::int16_t* out,
                   std::int32_t x0,
                   std::int32_t x1,
                   WriteBehind* behind) {
    std::int32_t x = x0;
    with_high_weights(weights, [&](auto high) {
        x = blend_chunks<B, decltype(high)::value>(a, b, weights, out, x0, x1, behind);
    });
    if constexpr (B::lanes > 1) {
        blend_columns<ScalarBackend>(a, b, weights, out, x, x1, nullptr);
    }
}

template <class B, int High>
std::int32_t batch_chunks(const BatchRow& row, std::int32_t x0, std::int32_t x1, WriteBehind* behind) {
    const auto w = B::weights(row.weights.a, row.weights.b);
    const std::int16_t* const newest = row.newest;
    const std::int16_t* const oldest = row.oldest;
    const std::int16_t* const second = row.second;
    const std::int16_t* const fourth = row.fourth;
    std::int16_t* const oldest_out = row.oldest_out;
    std::int16_t* const timederiv = row.timederiv;
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto forward = B::template blend<High>(B::load(oldest + x), B::load(fourth + x), w);
        const auto backward = B::template blend<High>(B::load(newest + x), B::load(second + x), w);
        B::store(oldest_out + x, backward);
        B::store(timederiv + x, B::subs(forward, backward));
        drain_share<B>(behind, x);
    }
    return x;
}

template <class B>
void batch_columns(const BatchRow& row, std::int32_t x0, std::int32_t x1, WriteBehind* behind) {
    std::int32_t x = x0;
    with_high_weights(row.weights,
                      [&](auto high) { x = batch_chunks<B, decltype(high)::value>(row, x0, x1, behind); });
    if constexpr (B::lanes > 1) {
        batch_columns<ScalarBackend>(row, x, x1, nullptr);
    }
}

// The output step for one closed step set: derivatives (0x01), squared time derivative (0x02),
// products (0x04), squared gradient (0x08), validation (0x10), flow magnitude (0x20) and flow
// components (0x40), all from registers.
template <class B, std::int32_t Steps>
void output_columns(const OutputRow& row, std::int32_t x0, std::int32_t x1, WriteBehind* behind) {
    constexpr bool squared_time = (Steps & 0x02) != 0;
    constexpr bool products = (Steps & 0x04) != 0;
    constexpr bool gradient = (Steps & 0x08) != 0;
    constexpr bool validation = (Steps & 0x10) != 0;
    constexpr bool magnitude = (Steps & 0x20) != 0;
    constexpr bool components = (Steps & 0x40) != 0;
    // Local copies: the stores below could alias the row description, and the compiler would reload
    // every pointer after each of them.
    const std::int16_t* const up2 = row.source[0];
    const std::int16_t* const up1 = row.source[1];
    const std::int16_t* const centre = row.source[2];
    const std::int16_t* const down1 = row.source[3];
    const std::int16_t* const down2 = row.source[4];
    const std::int16_t* const timederiv_in = row.timederiv_in;
    const double* const inverse_sqrt = row.inverse_sqrt;
    std::int16_t* const horzderiv = row.horzderiv;
    std::int16_t* const vertderiv = row.vertderiv;
    std::int16_t* const timederiv = row.timederiv;
    std::int16_t* const squaredtimederiv = row.squaredtimederiv;
    std::int16_t* const horzvertderiv = row.horzvertderiv;
    std::int16_t* const horztimederiv = row.horztimederiv;
    std::int16_t* const verttimederiv = row.verttimederiv;
    std::int16_t* const squaredhorzderiv = row.squaredhorzderiv;
    std::int16_t* const squaredvertderiv = row.squaredvertderiv;
    std::int16_t* const squaredgradient = row.squaredgradient;
    std::int16_t* const scaledsquaredtimederiv = row.scaledsquaredtimederiv;
    std::int16_t* const flowmagmargin = row.flowmagmargin;
    std::uint8_t* const timederivmask = row.timederivmask;
    std::uint8_t* const gradmask = row.gradmask;
    std::uint8_t* const validdatamask = row.validdatamask;
    float* const flowmagnitude = row.flowmagnitude;
    float* const horzflow = row.horzflow;
    float* const vertflow = row.vertflow;
    const auto timederiv_below = B::splat(row.thresholds.timederiv_minus_one);
    const auto gradient_below = B::splat(row.thresholds.gradient_minus_one);
    const auto scale = B::splat(row.thresholds.flowmag_scale);
    const auto scale_limit = B::splat(row.thresholds.scale_limit);
    const auto minus_one = B::splat(-1);
    const auto zero = B::zero();

    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto ix = B::derive5(B::load(centre + x - 2),
                                   B::load(centre + x - 1),
                                   B::load(centre + x + 1),
                                   B::load(centre + x + 2));
        const auto iy =
            B::derive5(B::load(up2 + x), B::load(up1 + x), B::load(down1 + x), B::load(down2 + x));
        const auto it = B::load(timederiv_in + x);
        B::store(horzderiv + x, ix);
        B::store(vertderiv + x, iy);
        B::store(timederiv + x, it);
        if constexpr (squared_time) {
            const auto stt = B::square_sat(it);
            B::store(squaredtimederiv + x, stt);
            if constexpr (products) {
                const auto ht = B::mul_sat(it, ix);
                const auto vt = B::mul_sat(it, iy);
                const auto sx = B::square_sat(ix);
                const auto sy = B::square_sat(iy);
                B::store(horzvertderiv + x, B::mul_sat(ix, iy));
                B::store(horztimederiv + x, ht);
                B::store(verttimederiv + x, vt);
                B::store(squaredhorzderiv + x, sx);
                B::store(squaredvertderiv + x, sy);
                if constexpr (gradient) {
                    const auto sg = B::adds(sx, sy);
                    B::store(squaredgradient + x, sg);
                    if constexpr (validation) {
                        const auto sst = B::scale_sat(stt, scale, scale_limit);
                        const auto margin = B::subs(sst, sg);
                        const auto time_ok = B::greater(stt, timederiv_below);
                        const auto gradient_ok = B::greater(sg, gradient_below);
                        const auto valid =
                            B::both(B::both(B::greater(margin, minus_one), time_ok), gradient_ok);
                        B::store(scaledsquaredtimederiv + x, sst);
                        B::store(flowmagmargin + x, margin);
                        B::store_masks(timederivmask + x, time_ok, gradmask + x, gradient_ok);
                        B::store_mask(validdatamask + x, valid);
                        if constexpr (magnitude || components) {
                            // A valid pixel without gradient gets 0.0 like an invalid one.
                            const auto live = B::both(valid, B::greater(sg, zero));
                            if (B::any(live)) {
                                if constexpr (magnitude) {
                                    B::flow_magnitude(it, sg, live, inverse_sqrt, flowmagnitude + x);
                                }
                                if constexpr (components) {
                                    B::flow_components(ht, vt, sg, live, horzflow + x, vertflow + x);
                                }
                            } else {
                                if constexpr (magnitude) {
                                    B::store_zero_floats(flowmagnitude + x);
                                }
                                if constexpr (components) {
                                    B::store_zero_floats(horzflow + x);
                                    B::store_zero_floats(vertflow + x);
                                }
                            }
                        }
                    }
                }
            }
        }
        drain_share<B>(behind, x);
    }
    if constexpr (B::lanes > 1) {
        output_columns<ScalarBackend, Steps>(row, x, x1, nullptr);
    }
}

// The kernel table of one backend; the fence comes from the unit.
template <class B>
constexpr RowKernels make_row_kernels(SimdLevel level, void (*fence)()) {
    RowKernels k;
    k.level = level;
    k.widen = [](const std::uint8_t* frame,
                 std::int16_t* padded,
                 std::int16_t* gray,
                 std::int32_t width,
                 WriteBehind* behind) { widen_columns<B>(frame, padded, gray, 0, width, behind); };
    k.smooth_along_row =
        [](const std::int16_t* padded, std::int16_t* out, std::int32_t width, WriteBehind* behind) {
            smooth_along_row_columns<B>(padded, out, 0, width, behind);
        };
    k.smooth_across_rows = [](const std::array<const std::int16_t*, 5>& rows,
                              std::int16_t* out,
                              std::int32_t width,
                              WriteBehind* behind) {
        smooth_across_rows_columns<B>(rows, out, 0, width, behind);
    };
    k.recursive = [](const RecursiveRow& row, std::int32_t width, WriteBehind* behind) {
        recursive_columns<B>(row, 0, width, behind);
    };
    k.blend = [](const std::int16_t* a,
                 const std::int16_t* b,
                 BlendWeights w,
                 std::int16_t* out,
                 std::int32_t width,
                 WriteBehind* behind) { blend_columns<B>(a, b, w, out, 0, width, behind); };
    k.batch = [](const BatchRow& row, std::int32_t width, WriteBehind* behind) {
        batch_columns<B>(row, 0, width, behind);
    };
    // Keep in the order of output_step_sets.
    k.output = {
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x01>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x03>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x07>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x0F>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x1F>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x3F>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x5F>(row, 0, width, behind);
        },
        [](const OutputRow& row, std::int32_t width, WriteBehind* behind) {
            output_columns<B, 0x7F>(row, 0, width, behind);
        },
    };
    static_assert(output_step_sets[0] == 0x01 && output_step_sets[7] == 0x7F);
    k.drain = [](WriteBehind& behind, std::size_t bytes) { drain<B>(behind, bytes); };
    k.fence = fence;
    return k;
}

} // namespace
} // namespace dravix::fast
