// The row stages of the fast pipeline, written once over a backend B that supplies B::lanes pixels
// per chunk and the arithmetic of the image primitives on them (backend_scalar.h, backend_sse2.h,
// backend_avx2.h). Each stage runs its chunks over columns x0 .. x1-1 and leaves the columns that do
// not fill a chunk to the scalar backend. A stage that writes images streams the columns of its span
// in pairs of vector chunks (backend_pair.h), so that each non-temporal store completes a cache line
// its twin began, and writes the columns around the span with plain stores. A kernel translation
// unit includes its backend and this file; everything here has internal linkage, so each unit keeps
// the code its own flags compiled.
#pragma once

#include "backend_pair.h"
#include "backend_scalar.h"
#include "row_kernels.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace dravix::fast {
namespace {

// Stays false for the scalar backend and for a single vector backend. output_chunk asks it whether
// a chunk has halves .a and .b that must go to flow_chunk one at a time.
template <class B>
inline constexpr bool is_pair = false;
// Matches a pair over any half backend H, so a new vector backend needs no entry of its own here.
template <class H>
inline constexpr bool is_pair<PairBackend<H>> = true;

// A chunk of a 16-bit image row: a plain or a non-temporal store.
template <class B, bool Stream>
void put16(std::int16_t* p, typename B::I16 v) {
    // The branch not chosen is never instantiated, so a backend without stream() can use this
    // function as long as Stream is false.
    if constexpr (Stream) {
        B::stream(p, v);
    } else {
        B::store(p, v);
    }
}

// Runs cached(x0, x1) over the columns of a row outside the span and streamed(x0, x1) over the span.
template <class Cached, class Streamed>
void over_span(std::int32_t width, StreamSpan span, Cached&& cached, Streamed&& streamed) {
    // An empty or reversed span turns the whole row into one cached call, and streamed is not
    // called at all.
    if (span.end <= span.begin) {
        cached(0, width);
        return;
    }
    // The calls run left to right and together cover 0 .. width-1 once. With width 200 and span 64
    // .. 192 they are cached(0, 64), streamed(64, 192) and cached(192, 200). The span has to lie
    // within the row, because neither end is clamped here.
    if (span.begin > 0) {
        cached(0, span.begin);
    }
    streamed(span.begin, span.end);
    if (span.end < width) {
        cached(span.end, width);
    }
}

// Returns the first column it did not write, which is where the caller's scalar tail starts. Only
// gray follows Stream; padded takes a plain store either way, which leaves it in the cache for
// whoever reads it next.
template <class B, bool Stream>
std::int32_t widen_chunks(
    const std::uint8_t* frame, std::int16_t* padded, std::int16_t* gray, std::int32_t x0, std::int32_t x1) {
    std::int32_t x = x0;
    // A chunk runs only if it fits completely, so nothing at or beyond x1 is touched. With 16
    // lanes and columns 0 .. 99, the chunks start at 0, 16, up to 80, and 96 is returned, leaving
    // 4 columns. The other chunk loops below follow the same pattern.
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto v = B::widen(frame + x);
        B::store(padded + x, v);
        put16<B, Stream>(gray + x, v);
    }
    return x;
}

// Calls itself once with ScalarBackend for the remainder. A one-lane backend fills a chunk with
// every column, so it leaves no remainder, and the if constexpr ends the recursion there.
template <class B>
void widen_columns(
    const std::uint8_t* frame, std::int16_t* padded, std::int16_t* gray, std::int32_t x0, std::int32_t x1) {
    const std::int32_t x = widen_chunks<B, false>(frame, padded, gray, x0, x1);
    if constexpr (B::lanes > 1) {
        widen_columns<ScalarBackend>(frame, padded, gray, x, x1);
    }
}

// Each result needs two neighbours on either side, so in must be readable from x0-2 to x1+1; for a
// whole row that means two valid columns before column 0 and two after the last one. in and out
// must be different rows, or a chunk would read neighbours that the previous chunk had already
// smoothed.
template <class B>
void smooth_along_row_columns(const std::int16_t* in, std::int16_t* out, std::int32_t x0, std::int32_t x1) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        // The five loads start one column apart, so at most one of them can fall on a vector
        // boundary: load must accept any column.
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

// Combines the same columns of five rows and returns the result in a register. recursive_chunks
// and batch_chunks therefore use it directly and need no intermediate row.
template <class B>
typename B::I16 smooth_across(const std::array<const std::int16_t*, 5>& rows, std::int32_t x) {
    return B::smooth5(B::load(rows[0] + x),
                      B::load(rows[1] + x),
                      B::load(rows[2] + x),
                      B::load(rows[3] + x),
                      B::load(rows[4] + x));
}

// Reads no column outside x0 .. x1-1, so unlike the pass along the row it needs no margin left and
// right, only five valid row pointers.
template <class B>
void smooth_across_rows_columns(const std::array<const std::int16_t*, 5>& rows,
                                std::int16_t* out,
                                std::int32_t x0,
                                std::int32_t x1) {
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        B::store(out + x, smooth_across<B>(rows, x));
    }
    if constexpr (B::lanes > 1) {
        smooth_across_rows_columns<ScalarBackend>(rows, out, x, x1);
    }
}

// Which weights of a weighted sum are 32768 or more (bit 0 for a, bit 1 for b): the vector blends
// are specialised for each combination. Calls body with that combination as a compile-time constant.
template <class Body>
void with_high_weights(BlendWeights w, Body&& body) {
    // 32768 is the first value that no longer fits a signed 16-bit lane. Weights of 40000 and
    // 25536 give 1 | 0 and so case 1; 32768 for both gives 1 | 2 = 3, the default. The choice is
    // made once per call, outside the pixel loops, and body runs exactly once.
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

// Smooths across five rows, blends the result with the previous smoothed row and takes the change
// as the time derivative. High has to be the value with_high_weights found for these same weights,
// and First has to be true when row.previous is null.
template <class B, int High, bool Stream, bool First>
std::int32_t recursive_chunks(const RecursiveRow& row, std::int32_t x0, std::int32_t x1) {
    const auto w = B::weights(row.weights.a, row.weights.b);
    const std::array<const std::int16_t*, 5> smoothed = row.smoothed;
    const std::int16_t* const previous = row.previous;
    std::int16_t* const spacesmooth = row.spacesmooth;
    std::int16_t* const timesmooth = row.timesmooth;
    std::int16_t* const prevtimesmooth = row.prevtimesmooth;
    std::int16_t* const source = row.source;
    std::int16_t* const timederiv = row.timederiv;
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto smooth = smooth_across<B>(smoothed, x);
        // The spatially smoothed value goes out before the blend but also stays in a register, so
        // the streamed line is never read back.
        put16<B, Stream>(spacesmooth + x, smooth);
        // For the first frame the smoothed row stands in for the missing history, so the blend and
        // the subtraction below run unchanged and the null pointer is never read.
        typename B::I16 p = smooth;
        if constexpr (!First) {
            p = B::load(previous + x);
        }
        const auto smoothed_in_time = B::template blend<High>(smooth, p, w);
        // The derivative is the new blended value minus p, the old one, with a saturating
        // subtraction. p was loaded before prevtimesmooth is written, so the result is the same
        // even if previous and prevtimesmooth are one row.
        B::store(timederiv + x, B::subs(smoothed_in_time, p));
        put16<B, Stream>(timesmooth + x, smoothed_in_time);
        // This row and source get plain stores even when Stream is set, as timederiv does above;
        // only spacesmooth and timesmooth are streamed.
        B::store(prevtimesmooth + x, smoothed_in_time);
        B::store(source + x, smoothed_in_time);
    }
    return x;
}

// Calls recursive_chunks with the weight split and the first-frame choice as constants.
template <class B, bool Stream>
std::int32_t recursive_dispatch(const RecursiveRow& row, std::int32_t x0, std::int32_t x1) {
    // The lambda writes x through its reference, and since its body runs exactly once, the value
    // returned is the stopping column of the one variant that was picked.
    std::int32_t x = x0;
    with_high_weights(row.weights, [&](auto high) {
        // The constant travels in the type of the argument, not in its value, which is what allows
        // it to be used as a template argument here.
        constexpr int h = decltype(high)::value;
        x = row.previous == nullptr ? recursive_chunks<B, h, Stream, true>(row, x0, x1)
                                    : recursive_chunks<B, h, Stream, false>(row, x0, x1);
    });
    return x;
}

// The scalar tail goes through the dispatch again, so it picks its own weight split and
// first-frame variant from the same row description and needs nothing handed over except the start
// column.
template <class B>
void recursive_columns(const RecursiveRow& row, std::int32_t x0, std::int32_t x1) {
    const std::int32_t x = recursive_dispatch<B, false>(row, x0, x1);
    if constexpr (B::lanes > 1) {
        recursive_columns<ScalarBackend>(row, x, x1);
    }
}

template <class B, int High>
std::int32_t blend_chunks(const std::int16_t* a,
                          const std::int16_t* b,
                          BlendWeights weights,
                          std::int16_t* out,
                          std::int32_t x0,
                          std::int32_t x1) {
    const auto w = B::weights(weights.a, weights.b);
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        // Both inputs are loaded before the same columns are stored, so out may be the same row as
        // a or b. A row shifted by a few columns would not work, because later chunks would read
        // results.
        B::store(out + x, B::template blend<High>(B::load(a + x), B::load(b + x), w));
    }
    return x;
}

template <class B>
void blend_columns(const std::int16_t* a,
                   const std::int16_t* b,
                   BlendWeights weights,
                   std::int16_t* out,
                   std::int32_t x0,
                   std::int32_t x1) {
    std::int32_t x = x0;
    // x receives the column where the vector chunks stopped, and the scalar call below continues
    // from it.
    with_high_weights(
        weights, [&](auto high) { x = blend_chunks<B, decltype(high)::value>(a, b, weights, out, x0, x1); });
    if constexpr (B::lanes > 1) {
        blend_columns<ScalarBackend>(a, b, weights, out, x, x1);
    }
}

// Smooths the incoming row and blends it and the stored rows into two time averages, whose
// difference is the time derivative. oldest is both input and output: it supplies one blend and
// then receives the other.
template <class B, int High, bool Stream, bool StreamNewest>
std::int32_t batch_chunks(const BatchRow& row, std::int32_t x0, std::int32_t x1) {
    const auto w = B::weights(row.weights.a, row.weights.b);
    const std::array<const std::int16_t*, 5> smoothed = row.smoothed;
    std::int16_t* const oldest = row.oldest;
    const std::int16_t* const second = row.second;
    const std::int16_t* const centre = row.centre;
    const std::int16_t* const fourth = row.fourth;
    std::int16_t* const newest = row.newest;
    std::int16_t* const spacesmooth = row.spacesmooth;
    std::int16_t* const source = row.source;
    std::int16_t* const timederiv = row.timederiv;
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        const auto smooth = smooth_across<B>(smoothed, x);
        put16<B, Stream>(spacesmooth + x, smooth);
        // newest is written before oldest, second, fourth and centre are loaded for the same
        // columns. If it were one of those rows, the blends would see the new values instead of
        // the older ones, so it has to be a separate row.
        put16<B, Stream && StreamNewest>(newest + x, smooth);
        // The two blends mirror each other around the centre row: numbering the rows 1 to 5 from
        // the oldest, forward combines 1 with 4 and backward combines 5 with 2. The new row is
        // taken from the register, not from newest.
        const auto forward = B::template blend<High>(B::load(oldest + x), B::load(fourth + x), w);
        const auto backward = B::template blend<High>(smooth, B::load(second + x), w);
        // This store must come after forward has loaded oldest; moved above it, forward would
        // blend the backward average instead of the oldest row.
        B::store(oldest + x, backward);
        B::store(timederiv + x, B::subs(forward, backward));
        // source gets the centre row without any blending, so it belongs to the same moment as the
        // derivative taken symmetrically around it, not to the row just smoothed.
        B::store(source + x, B::load(centre + x));
    }
    return x;
}

template <class B, bool Stream>
std::int32_t batch_dispatch(const BatchRow& row, std::int32_t x0, std::int32_t x1) {
    std::int32_t x = x0;
    with_high_weights(row.weights, [&](auto high) {
        constexpr int h = decltype(high)::value;
        // stream_newest is known only at run time, so both variants are compiled even when Stream
        // is false. The Stream && StreamNewest inside batch_chunks keeps the unused one from
        // asking a backend for stream().
        x = Stream && row.stream_newest ? batch_chunks<B, h, Stream, true>(row, x0, x1)
                                        : batch_chunks<B, h, Stream, false>(row, x0, x1);
    });
    return x;
}

template <class B>
void batch_columns(const BatchRow& row, std::int32_t x0, std::int32_t x1) {
    const std::int32_t x = batch_dispatch<B, false>(row, x0, x1);
    if constexpr (B::lanes > 1) {
        batch_columns<ScalarBackend>(row, x, x1);
    }
}

// What the output step of one row reads and writes, as locals: the stores below could alias the row
// description, and the compiler would reload every pointer after each of them.
template <class B>
struct OutputContext {
    // Built once per run of columns. The constants are spread over all lanes of B here, so a
    // vector run and its scalar tail each build a context of their own from the same row.
    explicit OutputContext(const OutputRow& row)
        : up2(row.source[0]), up1(row.source[1]), centre(row.source[2]), down1(row.source[3]),
          down2(row.source[4]), timederiv_in(row.timederiv_in), inverse_sqrt(row.inverse_sqrt),
          horzderiv(row.at<ImageId::horzderiv>()), vertderiv(row.at<ImageId::vertderiv>()),
          timederiv(row.at<ImageId::timederiv>()), squaredtimederiv(row.at<ImageId::squaredtimederiv>()),
          horzvertderiv(row.at<ImageId::horzvertderiv>()), horztimederiv(row.at<ImageId::horztimederiv>()),
          verttimederiv(row.at<ImageId::verttimederiv>()),
          squaredhorzderiv(row.at<ImageId::squaredhorzderiv>()),
          squaredvertderiv(row.at<ImageId::squaredvertderiv>()),
          squaredgradient(row.at<ImageId::squaredgradient>()),
          scaledsquaredtimederiv(row.at<ImageId::scaledsquaredtimederiv>()),
          flowmagmargin(row.at<ImageId::flowmagmargin>()), timederivmask(row.at<ImageId::timederivmask>()),
          gradmask(row.at<ImageId::gradmask>()), validdatamask(row.at<ImageId::validdatamask>()),
          flowmagnitude(row.at<ImageId::flowmagnitude>()), horzflow(row.at<ImageId::horzflow>()),
          vertflow(row.at<ImageId::vertflow>()),
          timederiv_below(B::splat(row.thresholds.timederiv_minus_one)),
          gradient_below(B::splat(row.thresholds.gradient_minus_one)),
          scale(B::splat(row.thresholds.flowmag_scale)), scale_limit(B::splat(row.thresholds.scale_limit)),
          minus_one(B::splat(-1)), zero(B::zero()) {}

    // The rows run from two above to two below the output row. The centre row serves the
    // horizontal derivative and the other four serve the vertical one.
    const std::int16_t* up2;
    const std::int16_t* up1;
    const std::int16_t* centre;
    const std::int16_t* down1;
    const std::int16_t* down2;
    const std::int16_t* timederiv_in;
    const double* inverse_sqrt;
    std::int16_t* horzderiv;
    std::int16_t* vertderiv;
    std::int16_t* timederiv;
    std::int16_t* squaredtimederiv;
    std::int16_t* horzvertderiv;
    std::int16_t* horztimederiv;
    std::int16_t* verttimederiv;
    std::int16_t* squaredhorzderiv;
    std::int16_t* squaredvertderiv;
    std::int16_t* squaredgradient;
    std::int16_t* scaledsquaredtimederiv;
    std::int16_t* flowmagmargin;
    // Masks take one byte per column, the 16-bit images two and the flow images four. This
    // difference is why the masks alone wait for a second chunk when streaming.
    std::uint8_t* timederivmask;
    std::uint8_t* gradmask;
    std::uint8_t* validdatamask;
    float* flowmagnitude;
    float* horzflow;
    float* vertflow;
    // In a pair context each constant has halves .a and .b like any other value, and output_chunk
    // passes c.zero.a and c.zero.b to the two flow chunks.
    typename B::I16 timederiv_below, gradient_below, scale, scale_limit, minus_one, zero;
};

// The flow values of one chunk of a vector backend or the scalar one. A valid pixel without gradient
// gets 0.0 like an invalid one; a chunk without a live pixel skips the floating-point work.
template <class B, bool Magnitude, bool Components, bool StreamMagnitude, bool StreamComponents>
[[gnu::always_inline]] inline void flow_chunk(typename B::I16 it,
                                              typename B::I16 ht,
                                              typename B::I16 vt,
                                              typename B::I16 sg,
                                              typename B::I16 valid,
                                              typename B::I16 zero,
                                              const double* inverse_sqrt,
                                              float* magnitude,
                                              float* horz,
                                              float* vert) {
    // valid alone does not rule out a zero gradient. With a gradient threshold of 0 the comparison
    // is sg > -1, which sg = 0 passes, so the sg > 0 test is needed as well.
    const auto live = B::both(valid, B::greater(sg, zero));
    // One live lane is enough to run the arithmetic for the whole chunk; live is passed along so
    // that the backend can tell the other lanes apart.
    if (B::any(live)) {
        if constexpr (Magnitude) {
            B::template flow_magnitude<StreamMagnitude>(it, sg, live, inverse_sqrt, magnitude);
        }
        if constexpr (Components) {
            B::template flow_components<StreamComponents>(ht, vt, sg, live, horz, vert);
        }
    } else {
        // Zeros still have to be written, or the images would keep whatever they held before. They
        // use the same kind of store as the computed values, so a streamed line stays streamed
        // throughout.
        if constexpr (Magnitude) {
            B::template store_zero_floats<StreamMagnitude>(magnitude);
        }
        if constexpr (Components) {
            B::template store_zero_floats<StreamComponents>(horz);
            B::template store_zero_floats<StreamComponents>(vert);
        }
    }
}

// The mask bytes of one streamed chunk (a pair of vector chunks), stored once a whole cache line of
// each mask row is ready.
template <class P>
struct PairMasks {
    using Bytes = typename P::MaskBytes;
    // Index 0 holds the lower columns of the pair and index 1 the upper ones, the order in which
    // stream_mask_line lays them out.
    typename P::MaskBytes time[2];
    typename P::MaskBytes gradient[2];
    typename P::MaskBytes valid[2];
};
// Gives output_chunk something to return when the masks have already been stored; output_columns
// ignores it.
struct NoMasks {};

// The output step for one chunk and one closed step set: derivatives, squared time derivative,
// products, squared gradient, validation, flow magnitude and flow components, each as its step bit
// says, all from registers. Streaming runs on pairs of vector chunks and hands the mask
// bytes back; otherwise the masks are stored here.
// Inlined into its loop, where the compiler keeps the constants of the context in registers.
template <class B, std::int32_t Steps, bool Stream, Keep K = Keep::none>
[[gnu::always_inline]] inline auto output_chunk(const OutputContext<B>& c, std::int32_t x) {
    // With streaming, the images the statistics' sums read back get plain stores.
    constexpr bool stream_flow = Stream && K == Keep::none;
    // Keep::flow makes only the two flow components plain among the images written here.
    // Keep::summed also makes the squared time derivative, the products and the flow magnitude
    // plain. The derivatives, the squared gradient, its scaled counterpart and the margin are
    // streamed in either case.
    constexpr bool stream_summed = Stream && K != Keep::summed;
    // The blocks below are nested in this order, so a later step runs only if the earlier ones are
    // in Steps too. A set with validation but without cross_products would silently write neither,
    // which is why the sets must be closed.
    constexpr bool squared_time = runs(Steps, Step::squaredtimederiv);
    constexpr bool products = runs(Steps, Step::cross_products);
    constexpr bool gradient = runs(Steps, Step::squaredgradient);
    constexpr bool validation = runs(Steps, Step::validation);
    constexpr bool magnitude = runs(Steps, Step::flowmagnitude);
    constexpr bool components = runs(Steps, Step::flow_components);
    using Masks = std::conditional_t<Stream, PairMasks<B>, NoMasks>;
    Masks masks{};

    // Reads two columns to either side of the chunk, so the centre row needs readable margins at
    // both ends of the image row. The pixel itself is not passed to derive5.
    const auto ix = B::derive5(B::load(c.centre + x - 2),
                               B::load(c.centre + x - 1),
                               B::load(c.centre + x + 1),
                               B::load(c.centre + x + 2));
    const auto iy =
        B::derive5(B::load(c.up2 + x), B::load(c.up1 + x), B::load(c.down1 + x), B::load(c.down2 + x));
    // The time derivative was computed by an earlier stage; here it is loaded once for the
    // products and copied to its output image.
    const auto it = B::load(c.timederiv_in + x);
    put16<B, Stream>(c.horzderiv + x, ix);
    put16<B, Stream>(c.vertderiv + x, iy);
    put16<B, Stream>(c.timederiv + x, it);
    if constexpr (squared_time) {
        const auto stt = B::square_sat(it);
        put16<B, stream_summed>(c.squaredtimederiv + x, stt);
        if constexpr (products) {
            const auto ht = B::mul_sat(it, ix);
            const auto vt = B::mul_sat(it, iy);
            const auto sx = B::square_sat(ix);
            const auto sy = B::square_sat(iy);
            put16<B, stream_summed>(c.horzvertderiv + x, B::mul_sat(ix, iy));
            put16<B, stream_summed>(c.horztimederiv + x, ht);
            put16<B, stream_summed>(c.verttimederiv + x, vt);
            put16<B, stream_summed>(c.squaredhorzderiv + x, sx);
            put16<B, stream_summed>(c.squaredvertderiv + x, sy);
            if constexpr (gradient) {
                // Adds the two squares while they are still in registers; the sum is saturating,
                // so a very steep gradient stays at the top of the range instead of wrapping to a
                // negative value.
                const auto sg = B::adds(sx, sy);
                put16<B, Stream>(c.squaredgradient + x, sg);
                if constexpr (validation) {
                    const auto sst = B::scale_sat(stt, c.scale, c.scale_limit);
                    // Positive when the scaled squared time derivative exceeds the squared
                    // gradient. With 120 against 100 the margin is 20.
                    const auto margin = B::subs(sst, sg);
                    // Comparing against the threshold minus one turns a strict comparison into "at
                    // least": for a threshold of 5 the test is stt > 4, so 5 passes and 4 fails.
                    // The gradient test works the same way.
                    const auto time_ok = B::greater(stt, c.timederiv_below);
                    const auto gradient_ok = B::greater(sg, c.gradient_below);
                    // A margin of 0 is still valid, since 0 > -1, while -1 is not. All three tests
                    // must hold in a lane for its pixel to count as valid.
                    const auto valid =
                        B::both(B::both(B::greater(margin, c.minus_one), time_ok), gradient_ok);
                    put16<B, Stream>(c.scaledsquaredtimederiv + x, sst);
                    put16<B, Stream>(c.flowmagmargin + x, margin);
                    // Streaming relies on the halves of a pair backend, so B must be a PairBackend
                    // whenever Stream is true.
                    if constexpr (Stream) {
                        using H = typename B::Half;
                        masks.time[0] = H::mask_bytes(time_ok.a);
                        masks.time[1] = H::mask_bytes(time_ok.b);
                        masks.gradient[0] = H::mask_bytes(gradient_ok.a);
                        masks.gradient[1] = H::mask_bytes(gradient_ok.b);
                        masks.valid[0] = H::mask_bytes(valid.a);
                        masks.valid[1] = H::mask_bytes(valid.b);
                    } else {
                        // Without streaming the bytes can be written straight away, as plain
                        // stores need no complete cache line.
                        B::store_masks(c.timederivmask + x, time_ok, c.gradmask + x, gradient_ok);
                        B::store_mask(c.validdatamask + x, valid);
                    }
                    if constexpr (magnitude || components) {
                        // flow_chunk works on a single vector, so a pair is split here. Each half
                        // makes its own test for live pixels, and one empty half skips the
                        // arithmetic even if the other has work.
                        if constexpr (is_pair<B>) {
                            using H = typename B::Half;
                            flow_chunk<H, magnitude, components, stream_summed, stream_flow>(it.a,
                                                                                             ht.a,
                                                                                             vt.a,
                                                                                             sg.a,
                                                                                             valid.a,
                                                                                             c.zero.a,
                                                                                             c.inverse_sqrt,
                                                                                             c.flowmagnitude +
                                                                                                 x,
                                                                                             c.horzflow + x,
                                                                                             c.vertflow + x);
                            // The upper half covers the columns after the first H::lanes, so its
                            // three output pointers move on by that amount. The inverse_sqrt
                            // pointer is not a row and stays the same.
                            flow_chunk<H, magnitude, components, stream_summed, stream_flow>(
                                it.b,
                                ht.b,
                                vt.b,
                                sg.b,
                                valid.b,
                                c.zero.b,
                                c.inverse_sqrt,
                                c.flowmagnitude + x + H::lanes,
                                c.horzflow + x + H::lanes,
                                c.vertflow + x + H::lanes);
                        } else {
                            flow_chunk<B, magnitude, components, stream_summed, stream_flow>(it,
                                                                                             ht,
                                                                                             vt,
                                                                                             sg,
                                                                                             valid,
                                                                                             c.zero,
                                                                                             c.inverse_sqrt,
                                                                                             c.flowmagnitude +
                                                                                                 x,
                                                                                             c.horzflow + x,
                                                                                             c.vertflow + x);
                        }
                    }
                }
            }
        }
    }
    // If Steps has no validation the streamed masks are still all zero, so the caller has to check
    // the same step bit before it stores them.
    return masks;
}

// Plain-store version for columns outside the span and for rows without one. The tail repeats the
// same Steps with the scalar backend, so both parts write the same set of images.
template <class B, std::int32_t Steps>
void output_columns(const OutputRow& row, std::int32_t x0, std::int32_t x1) {
    const OutputContext<B> c(row);
    std::int32_t x = x0;
    for (; x + B::lanes <= x1; x += B::lanes) {
        output_chunk<B, Steps, false>(c, x);
    }
    if constexpr (B::lanes > 1) {
        output_columns<ScalarBackend, Steps>(row, x, x1);
    }
}

// Four mask chunks of sixteen bytes: one cache line, streamed or (Plain) stored.
template <class B, class Bytes, bool Plain = false>
void stream_mask_line(std::uint8_t* p, const Bytes (&first)[2], const Bytes (&second)[2]) {
    if constexpr (Plain) {
        // The copies below assume 16 bytes per element; a wider mask type would be cut short, so
        // it is refused at compile time.
        static_assert(sizeof(Bytes) == 16);
        std::memcpy(p, &first[0], 16);
        std::memcpy(p + 16, &first[1], 16);
        std::memcpy(p + 32, &second[0], 16);
        std::memcpy(p + 48, &second[1], 16);
    } else {
        // The four stores go to consecutive addresses so that together they fill the line; p
        // should be the start of one.
        B::stream_bytes(p, first[0]);
        B::stream_bytes(p + 16, first[1]);
        B::stream_bytes(p + 32, second[0]);
        B::stream_bytes(p + 48, second[1]);
    }
}

// Streams whole blocks of stream_block columns: two pairs of vector chunks each, so that every
// 16-bit and float row gets whole cache lines from one pair and every mask row one from the block.
template <class B, std::int32_t Steps, Keep K>
void output_streamed(const OutputRow& row, std::int32_t x0, std::int32_t x1) {
    using P = PairBackend<B>;
    // A pair is 32 columns: 64 bytes of a 16-bit row, which is one cache line, and 128 bytes of a
    // float row, which is two. A mask row gets only 32 bytes from it, so two pairs, 64 columns,
    // make up a block.
    static_assert(B::lanes == 16 && 2 * P::lanes == stream_block);
    const OutputContext<P> c(row);
    // There is no tail, so the span must be a whole number of blocks. For columns 64 .. 199 the
    // blocks would start at 64 and 128, and columns 192 .. 199 would be written by nobody.
    for (std::int32_t x = x0; x + stream_block <= x1; x += stream_block) {
        const PairMasks<P> first = output_chunk<P, Steps, true, K>(c, x);
        const PairMasks<P> second = output_chunk<P, Steps, true, K>(c, x + P::lanes);
        // Without the validation step the masks were never computed, and storing them would
        // overwrite the mask images with zeros.
        if constexpr (runs(Steps, Step::validation)) {
            stream_mask_line<B>(c.timederivmask + x, first.time, second.time);
            stream_mask_line<B>(c.gradmask + x, first.gradient, second.gradient);
            // The valid mask gets plain stores under either Keep mode, while the other two masks
            // are streamed in all modes.
            stream_mask_line<B, typename PairMasks<P>::Bytes, K != Keep::none>(
                c.validdatamask + x, first.valid, second.valid);
        }
    }
}

template <class B, std::int32_t Steps, Keep K = Keep::none>
void output_kernel(const OutputRow& row, std::int32_t width, StreamSpan span) {
    // For a scalar backend output_streamed must not even be instantiated, because its
    // static_assert on 16 lanes would fail. K makes no difference there, since all stores are
    // plain.
    if constexpr (B::lanes > 1) {
        over_span(
            width,
            span,
            [&](std::int32_t x0, std::int32_t x1) { output_columns<B, Steps>(row, x0, x1); },
            [&](std::int32_t x0, std::int32_t x1) { output_streamed<B, Steps, K>(row, x0, x1); });
    } else {
        output_columns<B, Steps>(row, 0, width);
    }
}

// The kernel table of one backend; the fence comes from the unit. The scalar backend has no streaming
// store and ignores the span.
template <class B>
constexpr RowKernels make_row_kernels(SimdLevel level, void (*fence)()) {
    // The lambdas below capture nothing; vector is a compile-time constant, so they can test it
    // without a capture.
    constexpr bool vector = B::lanes > 1;
    RowKernels k;
    k.level = level;
    k.widen = [](const std::uint8_t* frame,
                 std::int16_t* padded,
                 std::int16_t* gray,
                 std::int32_t width,
                 StreamSpan span) {
        if constexpr (vector) {
            over_span(
                width,
                span,
                [&](std::int32_t x0, std::int32_t x1) { widen_columns<B>(frame, padded, gray, x0, x1); },
                [&](std::int32_t x0, std::int32_t x1) {
                    // The returned column is dropped and no scalar tail follows, so the span must
                    // be a multiple of the pair's lanes or its last columns stay unwritten. The
                    // recursive and batch kernels depend on the same rule.
                    widen_chunks<PairBackend<B>, true>(frame, padded, gray, x0, x1);
                });
        } else {
            widen_columns<B>(frame, padded, gray, 0, width);
        }
    };
    // Takes no span, like smooth_across_rows and blend: these three write with plain stores only.
    k.smooth_along_row = [](const std::int16_t* padded, std::int16_t* out, std::int32_t width) {
        smooth_along_row_columns<B>(padded, out, 0, width);
    };
    k.smooth_across_rows = [](const std::array<const std::int16_t*, 5>& rows,
                              std::int16_t* out,
                              std::int32_t width) { smooth_across_rows_columns<B>(rows, out, 0, width); };
    k.recursive = [](const RecursiveRow& row, std::int32_t width, StreamSpan span) {
        if constexpr (vector) {
            over_span(
                width,
                span,
                [&](std::int32_t x0, std::int32_t x1) { recursive_columns<B>(row, x0, x1); },
                [&](std::int32_t x0, std::int32_t x1) {
                    recursive_dispatch<PairBackend<B>, true>(row, x0, x1);
                });
        } else {
            recursive_columns<B>(row, 0, width);
        }
    };
    k.blend = [](const std::int16_t* a,
                 const std::int16_t* b,
                 BlendWeights w,
                 std::int16_t* out,
                 std::int32_t width) { blend_columns<B>(a, b, w, out, 0, width); };
    k.batch = [](const BatchRow& row, std::int32_t width, StreamSpan span) {
        if constexpr (vector) {
            over_span(
                width,
                span,
                [&](std::int32_t x0, std::int32_t x1) { batch_columns<B>(row, x0, x1); },
                [&](std::int32_t x0, std::int32_t x1) { batch_dispatch<PairBackend<B>, true>(row, x0, x1); });
        } else {
            batch_columns<B>(row, 0, width);
        }
    };
    // One kernel per step set, in the order of output_step_sets.
    k.output = []<std::size_t... I>(std::index_sequence<I...>) {
        return decltype(RowKernels::output){output_kernel<B, output_step_sets[I]>...};
    }
    (std::make_index_sequence<output_step_sets.size()>{});
    // Same kernels, except that the flow components and the valid mask stay in the cache when a
    // span is streamed.
    k.output_keeping_flow = []<std::size_t... I>(std::index_sequence<I...>) {
        return decltype(RowKernels::output){output_kernel<B, output_step_sets[I], Keep::flow>...};
    }
    (std::make_index_sequence<output_step_sets.size()>{});
    k.output_keeping_summed = []<std::size_t... I>(std::index_sequence<I...>) {
        return decltype(RowKernels::output){output_kernel<B, output_step_sets[I], Keep::summed>...};
    }
    (std::make_index_sequence<output_step_sets.size()>{});
    // Only stored here; none of the kernels calls it. Non-temporal stores are weakly ordered, so
    // the caller has to run it after the last streamed row and before another thread relies on the
    // images.
    k.fence = fence;
    return k;
}

} // namespace
} // namespace dravix::fast
