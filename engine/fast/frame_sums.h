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
//
// Which images have sums is the image table's `summed` column; an image that is the square of another
// (its `squares` column) is summed from that image's rows, squared on the way.
#pragma once

#include "imaging/moment_rows.h"
#include "imaging/moments.h"
#include "row_kernels.h"

#include <dravix/images.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dravix::fast {

// The images summed as the squares of others, and their number: each needs a scratch row.
inline constexpr std::size_t squared_image_count = [] {
    std::size_t n = 0;
    for (const ImageInfo& info : image_table) {
        n += info.summed && info.squares != info.id ? 1 : 0;
    }
    return n;
}();

// The images summed in floating point, and their number: a frame cut into bands keeps the totals of
// each of their rows (FrameSums::Band).
inline constexpr std::size_t float_summed_count = [] {
    std::size_t n = 0;
    for (const ImageInfo& info : image_table) {
        n += info.summed && info.element == ElementType::f32 ? 1 : 0;
    }
    return n;
}();
inline constexpr auto float_summed_slot = [] {
    std::array<std::int8_t, image_count> slots{};
    std::int8_t n = 0;
    for (const ImageInfo& info : image_table) {
        slots[index_of(info.id)] = info.summed && info.element == ElementType::f32 ? n++ : std::int8_t{-1};
    }
    return slots;
}();

class FrameSums {
  public:
    // Asks the next frame to accumulate the moments of `image` up to `order` (0..3). A frame takes the
    // sums asked since the frame before it, and the asks are used up: statistics called between every
    // two frames keep their sums coming, and a frame with no call before it accumulates nothing.
    // Images without sums are not asked.
    void ask(ImageId image, int order);
    // Drops every ask not yet taken by a frame.
    void forget_asks();
    bool asked_any() const;

    // Fills `state` with the moments of `image` up to `order`, as a whole-image pass of that order
    // leaves them, and returns true when the latest frame pass accumulated them and nothing has written
    // the image since. Returns false, leaving `state` alone, otherwise.
    bool find(ImageId image, int order, imaging::MomentState& state) const;

    // Forgets the sums of one image (and of the images that are its squares) or of all.
    void forget(ImageId image);
    void forget_all();

    // The frame pass's side. begin_frame forgets every sum found so far, and starts those asked for of
    // every image the step set writes, on rows of `width` pixels and the instruction set given;
    // square_rows are squared_image_count rows of `width` floats for the squares, in table order.
    // add_output_row adds the next row of every started sum, from the rows the output step has just
    // written (image rows, each of which must stay intact until the next call).
    // end_frame makes the sums findable.
    void begin_frame(std::int32_t steps,
                     std::int32_t width,
                     SimdLevel level,
                     const std::array<float*, squared_image_count>& square_rows);
    void add_output_row(const OutputRow& row);
    void end_frame();
    // The images whose rows the sums begun read back: those the output step must keep in cache.
    Keep kept_images() const { return kept_; }

    // A frame cut into bands of rows (fast/band_frame.h) takes, between begin_frame and end_frame,
    // these in place of add_output_row. Each band adds its output rows, in any order and on its own
    // thread, to a Band of its own: integer sums exactly, and the float totals of each row into
    // `totals`, float_summed_count x `lines` of them (image slot by slot, row by row). merge_bands
    // then adds the bands' integer sums, and the float totals row by row from the top, so that the
    // sums are the same bits as one pass down the frame gives.
    struct Band {
        std::array<imaging::MomentSums128, image_count> integer{};
        // Squared_image_count rows of the frame's width, the band's own.
        std::array<float*, squared_image_count> square_rows{};
    };
    void begin_band(Band& band) const;
    void add_band_row(Band& band,
                      const OutputRow& row,
                      std::int32_t y,
                      imaging::RowTotals* totals,
                      std::int32_t lines) const;
    void merge_bands(std::span<const Band> bands, const imaging::RowTotals* totals, std::int32_t lines);

  private:
    static constexpr std::array<std::int8_t, image_count> filled(std::int8_t value) {
        std::array<std::int8_t, image_count> a{};
        a.fill(value);
        return a;
    }

    std::array<std::int8_t, image_count> asked_ = filled(-1); // order asked; -1: none
    std::array<bool, image_count> started_{};                 // accumulating in this frame
    std::array<imaging::MomentState, image_count> found_{};   // order -1: nothing to find
    std::array<imaging::IntegerMomentSums, image_count> exact_{};
    std::array<imaging::FloatMomentSums, image_count> rounded_{};
    std::int32_t width_ = 0;
    Keep kept_ = Keep::none;
    SimdLevel level_ = SimdLevel::scalar;
    std::array<float*, image_count> square_row_{}; // the scratch row of each squared image
    // A float image summed alone takes its rows two at a time; the first of a pair waits here.
    std::array<const float*, image_count> waiting_row_{};

    // What add_output_row does with each row, worked out once by begin_frame from the sums begun: the
    // integer sums and the image rows they read, the squares to form, and the float sums in the
    // groups they are added in (those of one order side by side, up to max_rows_at_once of them, in
    // table order), each row an image row of the output step or a square row.
    struct IntegerCall {
        std::size_t image = 0;  // the sums
        std::size_t source = 0; // the image row read
        bool bytes = false;     // a u8 row, else s16
    };
    struct SquareCall {
        std::size_t source = 0;
        float* square = nullptr;
    };
    struct FloatGroup {
        std::array<imaging::FloatMomentSums*, imaging::max_rows_at_once> sums{};
        std::array<std::size_t, imaging::max_rows_at_once> source{};  // the image row, unless squared
        std::array<const float*, imaging::max_rows_at_once> square{}; // the square row, or null
        std::size_t count = 0;
        // One sum alone in its order, of an image row: it takes two consecutive rows in one call.
        std::int8_t paired = -1; // the image whose row waits, or -1
    };
    void plan_rows();
    std::array<IntegerCall, image_count> integer_calls_{};
    std::array<SquareCall, image_count> square_calls_{};
    std::array<FloatGroup, image_count> float_groups_{};
    std::size_t integer_call_count_ = 0;
    std::size_t square_call_count_ = 0;
    std::size_t float_group_count_ = 0;
};

} // namespace dravix::fast
