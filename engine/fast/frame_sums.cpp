// The statistics' sums during a frame: which images each comes from, and how the rows of each output
// step reach the moment row routines.
#include "frame_sums.h"

#include <algorithm>

namespace dravix::fast {

namespace {

enum class Kind { bytes, shorts, floats };

struct Source {
    std::int32_t step; // the step that writes the image
    Kind kind;
};

// Mirrors Summed, row for row: the step whose output rows each sum reads, and their element type.
constexpr Source sources[] = {
    {0x10, Kind::bytes},  // validdatamask
    {0x40, Kind::floats}, // horzflow
    {0x40, Kind::floats}, // vertflow
    {0x40, Kind::floats}, // squaredhorzflow, from the horzflow row
    {0x40, Kind::floats}, // squaredvertflow, from the vertflow row
    {0x20, Kind::floats}, // flowmagnitude
    {0x02, Kind::shorts}, // squaredtimederiv
    {0x04, Kind::shorts}, // squaredhorzderiv
    {0x04, Kind::shorts}, // squaredvertderiv
    {0x04, Kind::shorts}, // horzvertderiv
    {0x04, Kind::shorts}, // horztimederiv
    {0x04, Kind::shorts}, // verttimederiv
};
static_assert(std::size(sources) == summed_count);

const std::int16_t* short_row(const OutputRow& row, Summed summed) {
    switch (summed) {
    case Summed::squaredtimederiv:
        return row.squaredtimederiv;
    case Summed::squaredhorzderiv:
        return row.squaredhorzderiv;
    case Summed::squaredvertderiv:
        return row.squaredvertderiv;
    case Summed::horzvertderiv:
        return row.horzvertderiv;
    case Summed::horztimederiv:
        return row.horztimederiv;
    case Summed::verttimederiv:
        return row.verttimederiv;
    default:
        return nullptr;
    }
}

constexpr Summed short_images[] = {Summed::squaredtimederiv,
                                   Summed::squaredhorzderiv,
                                   Summed::squaredvertderiv,
                                   Summed::horzvertderiv,
                                   Summed::horztimederiv,
                                   Summed::verttimederiv};

} // namespace

void FrameSums::ask(Summed summed, int order) {
    std::int8_t& asked = asked_[index(summed)];
    asked = static_cast<std::int8_t>(std::clamp(std::max(order, int{asked}), 0, imaging::max_moment_order));
}

void FrameSums::forget_asks() {
    asked_ = filled(-1);
}

bool FrameSums::asked_any() const {
    return std::any_of(asked_.begin(), asked_.end(), [](std::int8_t order) { return order >= 0; });
}

bool FrameSums::find(Summed summed, int order, imaging::MomentState& state) const {
    const imaging::MomentState& found = found_[index(summed)];
    if (order < 0 || found.order < order) {
        return false;
    }
    // A pass of a lower order holds the same bits for the moments it holds, and 0 above them.
    state = found;
    state.order = order;
    const int held = (order + 1) * (order + 2) / 2;
    std::fill(state.spatial.begin() + held, state.spatial.end(), 0.0);
    return true;
}

void FrameSums::forget(Summed summed) {
    found_[index(summed)] = imaging::MomentState{};
    if (summed == Summed::horzflow) {
        forget(Summed::squaredhorzflow);
    } else if (summed == Summed::vertflow) {
        forget(Summed::squaredvertflow);
    }
}

void FrameSums::forget_all() {
    found_.fill(imaging::MomentState{});
}

void FrameSums::begin_frame(std::int32_t steps,
                            std::int32_t width,
                            imaging::VectorPath path,
                            float* squared_horz,
                            float* squared_vert) {
    forget_all();
    width_ = width;
    path_ = imaging::usable_vector_path(path);
    squared_[0] = squared_horz;
    squared_[1] = squared_vert;
    waiting_magnitude_row_ = nullptr;
    for (std::size_t i = 0; i < summed_count; ++i) {
        const int order = asked_[i];
        started_[i] = order >= 0 && (steps & sources[i].step) != 0;
        if (!started_[i]) {
            continue;
        }
        if (sources[i].kind == Kind::floats) {
            started_[i] = imaging::begin_moments(rounded_[i], order, width, path);
        } else {
            started_[i] = imaging::begin_moments(exact_[i], order, width, path);
        }
    }
    // Used up: the statistics called after this frame ask for the next one.
    forget_asks();
}

void FrameSums::add_output_row(const OutputRow& row) {
    const auto started = [this](Summed summed) { return started_[index(summed)]; };
    if (started(Summed::validdatamask)) {
        imaging::add_row(exact_[index(Summed::validdatamask)], row.validdatamask);
    }
    for (Summed summed : short_images) {
        if (started(summed)) {
            imaging::add_row(exact_[index(summed)], short_row(row, summed));
        }
    }

    // The flow components and their squares side by side, those of one order in one call.
    imaging::FloatMomentSums* flow_sums[4];
    const float* flow_rows[4];
    int flows = 0;
    const auto take = [&](Summed summed, const float* source) {
        if (started(summed)) {
            flow_sums[flows] = &rounded_[index(summed)];
            flow_rows[flows] = source;
            ++flows;
        }
    };
    take(Summed::horzflow, row.horzflow);
    take(Summed::vertflow, row.vertflow);
    if (started(Summed::squaredhorzflow)) {
        imaging::square_row(row.horzflow, squared_[0], width_, path_);
        take(Summed::squaredhorzflow, squared_[0]);
    }
    if (started(Summed::squaredvertflow)) {
        imaging::square_row(row.vertflow, squared_[1], width_, path_);
        take(Summed::squaredvertflow, squared_[1]);
    }
    for (int order = 0; order <= imaging::max_moment_order; ++order) {
        imaging::FloatMomentSums* sums[4];
        const float* rows[4];
        std::size_t count = 0;
        for (int i = 0; i < flows; ++i) {
            if (flow_sums[i]->order == order) {
                sums[count] = flow_sums[i];
                rows[count] = flow_rows[i];
                ++count;
            }
        }
        if (count > 0) {
            imaging::add_rows(std::span(sums, count), std::span(rows, count));
        }
    }

    // The magnitude alone has one row per call: two consecutive rows together keep more additions
    // in flight. The first row, an image row, stays intact until the next call.
    if (started(Summed::flowmagnitude)) {
        imaging::FloatMomentSums& sums = rounded_[index(Summed::flowmagnitude)];
        if (waiting_magnitude_row_ == nullptr) {
            waiting_magnitude_row_ = row.flowmagnitude;
        } else {
            imaging::FloatMomentSums* const both[2] = {&sums, &sums};
            const float* const rows[2] = {waiting_magnitude_row_, row.flowmagnitude};
            imaging::add_rows(both, rows);
            waiting_magnitude_row_ = nullptr;
        }
    }
}

void FrameSums::end_frame() {
    if (waiting_magnitude_row_ != nullptr) {
        imaging::add_row(rounded_[index(Summed::flowmagnitude)], waiting_magnitude_row_);
        waiting_magnitude_row_ = nullptr;
    }
    for (std::size_t i = 0; i < summed_count; ++i) {
        if (!started_[i]) {
            continue;
        }
        if (sources[i].kind == Kind::floats) {
            imaging::finish_moments(rounded_[i], found_[i]);
        } else {
            imaging::finish_moments(exact_[i], found_[i]);
        }
        started_[i] = false;
    }
}

} // namespace dravix::fast
