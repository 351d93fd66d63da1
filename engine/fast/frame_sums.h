// The moment sums that the region statistics and the affine fit read, accumulated by the fast frame
// pass from each output row it has just computed, while the row is still in cache. They go through the
// same row routines a whole-image moment pass is made of (imaging/moment_rows.h), row after row from
// the top, so a sum taken here is the same bits as the same moment taken afterwards over the image.
//
// A frame accumulates only what the statistics asked for since the frame before it: accumulating costs
// the frame about as much arithmetic as a pass over the image, so it pays for clients that call after
// every frame, and stops for those that stop calling. The sums of an image stand for the image only
// while nothing else has written it: the engine forgets them whenever it lends the image out for
// writing, runs the reference pipeline, configures or releases its buffers, and a frame forgets the
// sums of every image its steps do not write.
#pragma once

#include "imaging/moment_rows.h"
#include "imaging/moments.h"
#include "row_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace dravix::fast {

// The sums kept: one per image the statistics read, and the squares of the two flow components.
// Keep in sync with the table of sources in frame_sums.cpp.
enum class Summed {
    validdatamask,    // 8U
    horzflow,         // 32F
    vertflow,         // 32F
    squaredhorzflow,  // 32F, the square of horzflow pixel by pixel
    squaredvertflow,  // 32F, the square of vertflow
    flowmagnitude,    // 32F
    squaredtimederiv, // 16S
    squaredhorzderiv, // 16S, and the other four products
    squaredvertderiv,
    horzvertderiv,
    horztimederiv,
    verttimederiv,
    count
};

inline constexpr std::size_t summed_count = static_cast<std::size_t>(Summed::count);

class FrameSums {
  public:
    // Asks the next frame to accumulate the moments of `summed` up to `order` (0..3). A frame takes
    // the sums asked since the frame before it, and the asks are used up: statistics called between
    // every two frames keep their sums coming, and a frame with no call before it accumulates nothing.
    void ask(Summed summed, int order);
    // Drops every ask not yet taken by a frame.
    void forget_asks();
    bool asked_any() const;

    // Fills `state` with the moments of `summed` up to `order`, as a whole-image pass of that order
    // leaves them, and returns true when the latest frame pass accumulated them and nothing has written
    // the image since. Returns false, leaving `state` alone, otherwise.
    bool find(Summed summed, int order, imaging::MomentState& state) const;

    // Forgets the sums of one image (the flow components take their squares along) or of all.
    void forget(Summed summed);
    void forget_all();

    // The frame pass's side. begin_frame forgets every sum found so far, and starts those asked for of
    // every image the step set writes, on rows of `width` pixels and the vector path given;
    // squared_horz and squared_vert are rows of `width` floats for the squares of the flow components.
    // add_output_row adds the next row of every started sum, from the rows the output step has just
    // written (image rows, each of which must stay intact until the next call).
    // end_frame makes the sums findable.
    void begin_frame(std::int32_t steps,
                     std::int32_t width,
                     imaging::VectorPath path,
                     float* squared_horz,
                     float* squared_vert);
    void add_output_row(const OutputRow& row);
    void end_frame();

  private:
    static constexpr std::size_t index(Summed summed) { return static_cast<std::size_t>(summed); }
    static constexpr std::array<std::int8_t, summed_count> filled(std::int8_t value) {
        std::array<std::int8_t, summed_count> a{};
        a.fill(value);
        return a;
    }

    std::array<std::int8_t, summed_count> asked_ = filled(-1); // order asked; -1: none
    std::array<bool, summed_count> started_{};                 // accumulating in this frame
    std::array<imaging::MomentState, summed_count> found_{};   // order -1: nothing to find
    std::array<imaging::IntegerMomentSums, summed_count> exact_{};
    std::array<imaging::FloatMomentSums, summed_count> rounded_{};
    std::int32_t width_ = 0;
    imaging::VectorPath path_ = imaging::VectorPath::scalar;
    float* squared_[2] = {nullptr, nullptr};
    // The magnitude sums take rows two at a time; the first of a pair waits here for the second.
    const float* waiting_magnitude_row_ = nullptr;
};

} // namespace dravix::fast
