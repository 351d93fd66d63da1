// The statistics' sums during a frame: which images each comes from (the image table), and how the
// rows of each output step reach the moment row routines.
#include "frame_sums.h"

#include <algorithm>

namespace dravix::fast {

namespace {

constexpr std::size_t max_moment_orders = imaging::max_moment_order + 1;

// An image summed from its own values names itself in squares; a square names the image whose
// values are squared.
constexpr bool is_square(const ImageInfo& info) {
    return info.squares != info.id;
}

// The step whose frames write the rows an image's sums read.
constexpr Step source_step(const ImageInfo& info) {
    // For an image that is no square this is its own step, since squares then leads back to it.
    return info_of(info.squares).step;
}

// The sums read their rows through OutputRow::out, which the frame pass fills for output-step
// images alone. A table entry that broke this would send a row routine to a pointer nobody set, so
// it is refused at compile time.
static_assert([] {
    for (const ImageInfo& info : image_table) {
        // Only float images are summed as squares; the rows they square are image rows of their own.
        if (info.summed && is_square(info) &&
            (info.element != ElementType::f32 || is_square(info_of(info.squares)) ||
             !written_by_output_step(info_of(info.squares)))) {
            return false;
        }
        // Everything else summed is written by the output step.
        if (info.summed && !is_square(info) && !written_by_output_step(info)) {
            return false;
        }
    }
    return true;
}());

} // namespace

// Several statistics may ask for the same image, and the highest order wins: 1, then 2, then 1
// again leaves 2. A negative order still counts as asking, for order 0.
void FrameSums::ask(ImageId image, int order) {
    if (!info_of(image).summed) {
        return;
    }
    std::int8_t& asked = asked_[index_of(image)];
    asked = static_cast<std::int8_t>(std::clamp(std::max(order, int{asked}), 0, imaging::max_moment_order));
}

void FrameSums::forget_asks() {
    // -1 lies below order 0, which is a real request.
    asked_ = filled(-1);
}

bool FrameSums::asked_any() const {
    return std::any_of(asked_.begin(), asked_.end(), [](std::int8_t order) { return order >= 0; });
}

// Answers from the last finished frame, and a sum of a higher order than wanted will do. On false,
// state is left untouched.
bool FrameSums::find(ImageId image, int order, imaging::MomentState& state) const {
    const imaging::MomentState& found = found_[index_of(image)];
    if (order < 0 || found.order < order) {
        return false;
    }
    // A pass of a lower order holds the same bits for the moments it holds, and 0 above them.
    state = found;
    state.order = order;
    // Order n holds (n + 1)(n + 2) / 2 moments, lowest orders first: cutting an order 2 state down
    // to order 1 keeps 3 of its 6 and zeroes the rest.
    const int held = (order + 1) * (order + 2) / 2;
    std::fill(state.spatial.begin() + held, state.spatial.end(), 0.0);
    return true;
}

void FrameSums::forget(ImageId image) {
    for (const ImageInfo& info : image_table) {
        // The sums of an image's squares go stale together with the image, so they are dropped
        // too.
        if (info.id == image || info.squares == image) {
            found_[index_of(info.id)] = imaging::MomentState{};
        }
    }
}

void FrameSums::forget_all() {
    found_.fill(imaging::MomentState{});
}

// Turns the asks gathered since the last frame into started sums. It must come before the frame's
// first row, and end_frame after its last, because results become visible to find only there.
void FrameSums::begin_frame(std::int32_t steps,
                            std::int32_t width,
                            SimdLevel level,
                            const std::array<float*, squared_image_count>& square_rows) {
    forget_all();
    width_ = width;
    level_ = usable_simd_level(level);
    // A row pointer left over from another frame would otherwise be paired with this frame's first
    // row.
    waiting_row_.fill(nullptr);
    std::size_t squares = 0;
    for (const ImageInfo& info : image_table) {
        const std::size_t i = index_of(info.id);
        if (info.summed && is_square(info)) {
            // The counter moves for every summed square, asked for or not, so each keeps the same
            // buffer whatever was asked. add_band_row counts in the same way.
            square_row_[i] = square_rows[squares++];
        }
        const int order = asked_[i];
        // If the source's step is not among this frame's steps, its rows are not written and there
        // is nothing to sum.
        started_[i] = info.summed && order >= 0 && runs(steps, source_step(info));
        if (!started_[i]) {
            continue;
        }
        if (info.element == ElementType::f32) {
            // When begin_moments returns false the image is left out of the frame, and its entry
            // in found_ stays empty.
            started_[i] = imaging::begin_moments(rounded_[i], order, width, level_);
        } else {
            started_[i] = imaging::begin_moments(exact_[i], order, width, level_);
        }
    }
    // Only the flow components and the mask read back, or more.
    kept_ = Keep::none;
    for (const ImageInfo& info : image_table) {
        if (!started_[index_of(info.id)]) {
            continue;
        }
        const ImageId read = info.squares;
        const bool flow =
            read == ImageId::validdatamask || read == ImageId::horzflow || read == ImageId::vertflow;
        // Keep::summed sticks: the mask alone gives flow, a further image outside the three gives
        // summed, and a flow component after that changes nothing.
        kept_ = !flow ? Keep::summed : (kept_ == Keep::none ? Keep::flow : kept_);
    }
    plan_rows();
    // Used up: the statistics called after this frame ask for the next one.
    forget_asks();
}

// Flattens the started sums into short lists, so that add_output_row need not search the image
// table for each row. It reads the orders that begin_moments has set, so it has to run after them.
void FrameSums::plan_rows() {
    integer_call_count_ = 0;
    square_call_count_ = 0;
    float_group_count_ = 0;
    for (const ImageInfo& info : image_table) {
        const std::size_t i = index_of(info.id);
        if (!started_[i]) {
            continue;
        }
        const std::size_t source = index_of(info.squares);
        if (info.element != ElementType::f32) {
            integer_calls_[integer_call_count_++] = {i, source, info.element == ElementType::u8};
        } else if (is_square(info)) {
            square_calls_[square_call_count_++] = {source, square_row_[i]};
        }
    }
    // The float sums of one order side by side, up to four in one group.
    for (int order = 0; order <= imaging::max_moment_order; ++order) {
        FloatGroup* group = nullptr;
        for (const ImageInfo& info : image_table) {
            const std::size_t i = index_of(info.id);
            if (!started_[i] || info.element != ElementType::f32 || rounded_[i].order != order) {
                continue;
            }
            // A full group opens another: five sums of one order make a group of four and a group
            // of one.
            if (group == nullptr || group->count == imaging::max_rows_at_once) {
                group = &float_groups_[float_group_count_++];
                *group = FloatGroup{};
            }
            group->sums[group->count] = &rounded_[i];
            group->source[group->count] = index_of(info.squares);
            group->square[group->count] = is_square(info) ? square_row_[i] : nullptr;
            ++group->count;
        }
        // A sum alone in its order takes two consecutive rows in one call instead, which keeps as many
        // additions in flight; the first row, an image row, stays intact until the next call.
        if (group != nullptr && group->count == 1 && group->square[0] == nullptr) {
            // The index of the sum in rounded_, which also picks its place in waiting_row_.
            group->paired = static_cast<std::int8_t>(group->sums[0] - rounded_.data());
        }
    }
}

// The path of a frame on one thread. The sums are given no row number, so rows must arrive from
// the top down, each exactly once.
void FrameSums::add_output_row(const OutputRow& row) {
    for (std::size_t c = 0; c < integer_call_count_; ++c) {
        const IntegerCall& call = integer_calls_[c];
        const void* source = row.out[call.source];
        if (call.bytes) {
            imaging::add_row(exact_[call.image], static_cast<const std::uint8_t*>(source));
        } else {
            imaging::add_row(exact_[call.image], static_cast<const std::int16_t*>(source));
        }
    }
    const imaging::MomentKernels& kernels = imaging::moment_kernels(level_);
    // Squares are computed before the float groups, which read them from these buffers.
    for (std::size_t c = 0; c < square_call_count_; ++c) {
        const SquareCall& call = square_calls_[c];
        kernels.square_row(static_cast<const float*>(row.out[call.source]), call.square, width_);
    }
    for (std::size_t g = 0; g < float_group_count_; ++g) {
        const FloatGroup& group = float_groups_[g];
        const float* rows[imaging::max_rows_at_once];
        for (std::size_t r = 0; r < group.count; ++r) {
            rows[r] = group.square[r] != nullptr ? group.square[r]
                                                 : static_cast<const float*>(row.out[group.source[r]]);
        }
        if (group.paired >= 0) {
            const auto i = static_cast<std::size_t>(group.paired);
            if (waiting_row_[i] == nullptr) {
                waiting_row_[i] = rows[0];
            } else {
                // The same sum is named twice, with the earlier row first, so both rows go into it
                // in frame order.
                imaging::FloatMomentSums* const both[2] = {group.sums[0], group.sums[0]};
                const float* const pair[2] = {waiting_row_[i], rows[0]};
                imaging::add_rows(both, pair);
                waiting_row_[i] = nullptr;
            }
            continue;
        }
        imaging::add_rows(std::span(group.sums.data(), group.count), std::span(rows, group.count));
    }
}

void FrameSums::end_frame() {
    for (std::size_t i = 0; i < image_count; ++i) {
        // With an odd number of rows the last one has found no partner: 7 rows make three pairs,
        // and row 6 is added here alone.
        if (waiting_row_[i] != nullptr) {
            imaging::add_row(rounded_[i], waiting_row_[i]);
            waiting_row_[i] = nullptr;
        }
    }
    for (const ImageInfo& info : image_table) {
        const std::size_t i = index_of(info.id);
        if (!started_[i]) {
            continue;
        }
        if (info.element == ElementType::f32) {
            imaging::finish_moments(rounded_[i], found_[i]);
        } else {
            imaging::finish_moments(exact_[i], found_[i]);
        }
        // A second end_frame without a new begin_frame then finds nothing to finish.
        started_[i] = false;
    }
}

} // namespace dravix::fast

namespace dravix::fast {

// Runs on the band's own thread and only reads the shared FrameSums. Bands outlive a frame, so the
// totals of the previous one have to be cleared.
void FrameSums::begin_band(Band& band) const {
    for (std::size_t i = 0; i < image_count; ++i) {
        if (started_[i]) {
            band.integer[i] = imaging::MomentSums128{};
        }
    }
}

// The threaded counterpart of add_output_row, const because all bands call it at once. Rows come
// out of order, edge rows last, so y is passed along. Integer moments are added up within the
// band, while float rows are stored as separate totals, since the result of float additions
// depends on their order.
void FrameSums::add_band_row(
    Band& band, const OutputRow& row, std::int32_t y, imaging::RowTotals* totals, std::int32_t lines) const {
    const imaging::MomentKernels& kernels = imaging::moment_kernels(level_);
    // The float rows of each order, side by side as add_output_row takes them.
    const float* float_rows[max_moment_orders][float_summed_count];
    std::size_t float_slots[max_moment_orders][float_summed_count];
    const imaging::FloatMomentSums* float_like[max_moment_orders] = {};
    std::size_t floats[max_moment_orders] = {};
    std::size_t squares = 0;
    for (const ImageInfo& info : image_table) {
        const std::size_t i = index_of(info.id);
        if (!started_[i]) {
            // A square that was not started still takes up its buffer number, as in begin_frame.
            squares += info.summed && is_square(info) ? 1 : 0;
            continue;
        }
        const void* source = row.out[index_of(info.squares)];
        switch (info.element) {
        case ElementType::u8:
            kernels.row_u8[exact_[i].order](
                static_cast<const std::uint8_t*>(source), width_, y, band.integer[i]);
            break;
        case ElementType::s16:
            kernels.row_s16[exact_[i].order](
                static_cast<const std::int16_t*>(source), width_, y, band.integer[i]);
            break;
        case ElementType::f32: {
            const float* values = static_cast<const float*>(source);
            if (is_square(info)) {
                float* square = band.square_rows[squares];
                kernels.square_row(values, square, width_);
                values = square;
            }
            const auto order = static_cast<std::size_t>(rounded_[i].order);
            // Any started sum of this order will do as the model for row_totals, which gets it as
            // const and the values separately.
            float_like[order] = &rounded_[i];
            float_rows[order][floats[order]] = values;
            float_slots[order][floats[order]] = static_cast<std::size_t>(float_summed_slot[i]);
            ++floats[order];
            break;
        }
        }
        squares += info.summed && is_square(info) ? 1 : 0;
    }
    for (std::size_t order = 0; order < max_moment_orders; ++order) {
        for (std::size_t first = 0; first < floats[order]; first += imaging::max_rows_at_once) {
            const std::size_t n = std::min<std::size_t>(imaging::max_rows_at_once, floats[order] - first);
            imaging::RowTotals row_totals[imaging::max_rows_at_once];
            imaging::row_totals(
                *float_like[order], std::span(float_rows[order] + first, n), std::span(row_totals, n));
            for (std::size_t r = 0; r < n; ++r) {
                // One run of lines entries per slot: with 100 lines, row 7 of slot 2 goes to entry
                // 207. Bands own different rows, so threads write different entries and need no
                // lock.
                totals[float_slots[order][first + r] * static_cast<std::size_t>(lines) +
                       static_cast<std::size_t>(y)] = row_totals[r];
            }
        }
    }
}

// Called on one thread after every band has finished both phases, and before end_frame, which
// turns the merged sums into results.
void FrameSums::merge_bands(std::span<const Band> bands,
                            const imaging::RowTotals* totals,
                            std::int32_t lines) {
    for (const ImageInfo& info : image_table) {
        const std::size_t i = index_of(info.id);
        if (!started_[i]) {
            continue;
        }
        if (info.element == ElementType::f32) {
            const std::size_t slot = static_cast<std::size_t>(float_summed_slot[i]);
            // Goes from the top row down across all bands, so the float additions round as they do
            // on one thread.
            for (std::int32_t y = 0; y < lines; ++y) {
                imaging::add_row_totals(
                    rounded_[i],
                    totals[slot * static_cast<std::size_t>(lines) + static_cast<std::size_t>(y)]);
            }
            continue;
        }
        for (const Band& band : bands) {
            for (std::size_t m = 0; m < exact_[i].M.size(); ++m) {
                // Integer addition gives the same total in any order, so whole bands can be added
                // at once.
                exact_[i].M[m] += band.integer[i][m];
            }
        }
        // The band kernels add to band.integer and leave this count alone, so it is set here for
        // the whole frame.
        exact_[i].rows = lines;
    }
}

} // namespace dravix::fast
