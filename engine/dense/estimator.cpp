/*
 * Estimates dense motion between two frames by working from coarse to fine over image pyramids.
 * After allocate has carved the planes out of one block and start_threads has started any pool,
 * load fills the two image slots and flow reads them. At each level searched, flow takes
 * gradients, moves each patch to its best place, lets the patches vote per pixel and optionally
 * smooths the result, which stays in sum_u and sum_v as the start for the next finer level. Below
 * the finest level searched the flow is only doubled up to full size, then copied to flow_u,
 * flow_v and flow_c. Stages share the planes of a level and reuse some of them, so their order
 * matters.
 */
#include "estimator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <tuple>
#include <utility>

namespace dravix::dense {

namespace {

// Must match the number of planes in Level: floats_needed multiplies by it and allocate lays out
// that many. Too small a value does not compile there, while too large a one leaves null entries
// in the list of planes.
constexpr int planes_per_level = 10;
constexpr std::int32_t smallest_coarse_side = 12;
// Bounds the index of the coarsest level, so a pyramid has at most 11 levels including the
// full-size one.
constexpr std::int32_t most_levels = 10;
// Added to the structure tensor's diagonal (gray levels squared, summed over the patch): flat patches
// then take small steps instead of dividing by nearly zero.
constexpr float tensor_floor = 64.0f;
// A step this small (px) ends a patch's search.
constexpr float settled_step = 0.01f;
// The weight every pixel has in the smoothing on top of its confidence: flat regions take their flow
// from textured neighbours, but a window without texture still averages.
constexpr float smoothing_floor = 0.05f;
// Another start closer than this (|du| + |dv|, px) to the patch's own start is not worth a look.
constexpr float other_gap = 0.1f;
// The mean squared gradient at which a patch's certainty reaches one half.
constexpr float certainty_half = 4.0f;

std::int32_t halved(std::int32_t side) {
    // Rounds up so that the last pixel of an odd side keeps a coarse pixel: 5 gives 3, and fine
    // row 4 maps to coarse row 2. The layout in allocate, floats_needed and coarsest_level all
    // depend on this same rounding.
    return (side + 1) / 2;
}

// The patch grid along one side: patches at 0, stride, 2 stride, ... and one flush with the far edge,
// so that every pixel is covered; one patch when the side is shorter than a patch.
std::int32_t patch_count(std::int32_t side, std::int32_t stride) {
    if (side <= patch_size) {
        return 1;
    }
    // Rounds the remaining distance up to whole strides. With a patch of 8, a stride of 4 and a
    // side of 21 this is (13 + 3) / 4 + 1 = 5 patches.
    return (side - patch_size + stride - 1) / stride + 1;
}
std::int32_t patch_position(std::int32_t index, std::int32_t side, std::int32_t stride) {
    // Pulls the last patch back inside: in the same example index 4 would sit at 16 but is placed
    // at 13, flush with the edge. A side shorter than a patch gives 0, and that patch reaches past
    // the far edge into the border.
    return std::min(index * stride, std::max(0, side - patch_size));
}

} // namespace

std::int32_t Estimator::coarsest_level(std::int32_t columns, std::int32_t lines) {
    std::int32_t level = 0;
    // Tests the size of the next level before stepping to it. A 640 x 480 frame halves to 320 x
    // 240, 160 x 120, 80 x 60, 40 x 30 and 20 x 15; the next would be 10 x 8, below 12, so the
    // answer is 5. A frame too small to halve even once gives 0.
    while (level < most_levels && std::min(halved(columns), halved(lines)) >= smallest_coarse_side) {
        columns = halved(columns);
        lines = halved(lines);
        ++level;
    }
    return level;
}

std::size_t Estimator::floats_needed(std::int32_t columns, std::int32_t lines) {
    const std::int32_t coarsest = coarsest_level(columns, lines);
    // The three full-size output arrays, which have no border. Widening before the multiplication
    // keeps large frames from overflowing 32 bits.
    std::uint64_t total = 3 * static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(lines);
    for (std::int32_t l = 0; l <= coarsest; ++l) {
        // Takes the same sizes in the same order as the layout loop in allocate; if the two
        // differed, the planes would run past the storage or leave part of it unused.
        total += planes_per_level * static_cast<std::uint64_t>(Plane::floats_for(columns, lines));
        columns = halved(columns);
        lines = halved(lines);
    }
    // Keeps the total in bytes within half the range of size_t. The 0 returned otherwise is what
    // allocate turns into std::bad_alloc.
    if (total > std::numeric_limits<std::size_t>::max() / sizeof(float) / 2) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

void Estimator::release() {
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    // The planes in levels_ point into storage_, so both go together.
    std::vector<float>().swap(storage_);
    std::vector<Level>().swap(levels_);
    std::vector<float>().swap(scratch_);
    std::vector<float>().swap(sums_);
    std::vector<Found>().swap(found_);
    // The pool and the band count are reset together: in_bands uses pool_ without a check as soon
    // as it cuts more than one band, and bands_ of 1 rules that out.
    pool_.reset();
    bands_ = 1;
    std::vector<float>().swap(flow_u);
    std::vector<float>().swap(flow_v);
    std::vector<float>().swap(flow_c);
    std::vector<double>().swap(fit_sums);
    columns = 0;
    lines = 0;
}

void Estimator::allocate(std::int32_t cols, std::int32_t rows, const DenseFlowOptions& opts) {
    // Dropping the old buffers first avoids holding two sizes at once, and leaves the estimator
    // empty if the size is refused below.
    release();
    const std::size_t needed = floats_needed(cols, rows);
    if (needed == 0) {
        throw std::bad_alloc();
    }
    try {
        const std::size_t pixels = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
        // The total includes the three output arrays, which are vectors of their own, so they are
        // taken off here and the rest holds the pyramid.
        storage_.assign(needed - 3 * pixels, 0.0f);
        flow_u.assign(pixels, 0.0f);
        flow_v.assign(pixels, 0.0f);
        flow_c.assign(pixels, 0.0f);
        fit_sums.assign(fit_sums_per_row * static_cast<std::size_t>(rows), 0.0);
        const std::int32_t coarsest = coarsest_level(cols, rows);
        levels_.resize(static_cast<std::size_t>(coarsest) + 1);
        bands_ = fast::threads_available ? std::max(opts.threads, 1) : 1;
        // A row of the full-size level is the widest there is, so one scratch row of this length
        // serves any level.
        const auto row_floats = static_cast<std::size_t>(Plane::stride_for(cols));
        const auto bands = static_cast<std::size_t>(bands_);
        scratch_.assign(bands * row_floats, 0.0f);
        sums_.assign(bands * 3 * row_floats, 0.0f);
        // The finest level searched has the most patches.
        std::int32_t w = cols;
        std::int32_t h = rows;
        // The limit is the same as for finest_ below, so the grid sized here is the one flow
        // really ends its search on.
        for (std::int32_t l = 0; l < std::min(opts.finest_level, coarsest); ++l) {
            w = halved(w);
            h = halved(h);
        }
        found_.resize(static_cast<std::size_t>(patch_count(w, opts.patch_stride)) *
                      static_cast<std::size_t>(patch_count(h, opts.patch_stride)));
        // Creates the pool object but starts nothing; start_threads has to follow before work is
        // spread over bands.
        if (bands_ > 1) {
            pool_ = std::make_unique<fast::BandPool>();
        }
    } catch (...) {
        // Any failed allocation above ends here, so a caller never sees some buffers sized and
        // others not.
        release();
        throw;
    }
    float* next = storage_.data();
    std::int32_t w = cols;
    std::int32_t h = rows;
    for (Level& level : levels_) {
        Plane* const planes[planes_per_level] = {&level.image[0],
                                                 &level.image[1],
                                                 &level.gx,
                                                 &level.gy,
                                                 &level.sum_u,
                                                 &level.sum_v,
                                                 &level.sum_w,
                                                 &level.sum_c,
                                                 &level.count,
                                                 &level.weight};
        // Hands out consecutive slices of storage_. The planes are views, so storage_ must not be
        // resized while levels_ is in use.
        for (Plane* p : planes) {
            *p = Plane::over(next, w, h);
            next += Plane::floats_for(w, h);
        }
        w = halved(w);
        h = halved(h);
    }
    // Recorded last, after everything that allocates buffers has succeeded; until then the size
    // stays 0 x 0 from release.
    columns = cols;
    lines = rows;
    options = opts;
    // A small frame may have fewer levels than the option asks for: with a single level, a
    // finest_level of 2 becomes 0.
    finest_ = std::min(opts.finest_level, static_cast<std::int32_t>(levels_.size()) - 1);
}

bool Estimator::start_threads() {
    // Without a pool there is nothing to start, which counts as success.
    return pool_ == nullptr || pool_->start(bands_);
}

void Estimator::load(const FrameDescriptor& frame, int slot) {
    const Plane& base = levels_[0].image[slot];
    in_bands(lines, columns, [&](int, std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            kernels->widen_row(frame.pixels + y * frame.row_stride, base.row(y), columns);
        }
        // The next level reads rows outside the image, so the border must be complete before this
        // stage ends.
        fill_border(base, first, end);
    });
    // Levels are built one after another because each reads the finished rows of the one before;
    // only the rows within a level are shared out among bands.
    for (std::size_t l = 1; l < levels_.size(); ++l) {
        in_bands(
            levels_[l].image[slot].height,
            levels_[l].image[slot].width,
            [&](int band, std::int32_t first, std::int32_t end) { pyramid_rows(slot, l, band, first, end); });
    }
}

void Estimator::pyramid_rows(int slot, std::size_t l, int band, std::int32_t first, std::int32_t end) {
    const Plane& fine = levels_[l - 1].image[slot];
    const Plane& coarse = levels_[l].image[slot];
    // Each band has a scratch row of its own, so bands can run at once. The offset leaves
    // plane_border floats in front of column 0.
    float* const scratch =
        scratch_.data() +
        static_cast<std::size_t>(band) * static_cast<std::size_t>(Plane::stride_for(columns)) + plane_border;
    for (std::int32_t y = first; y < end; ++y) {
        // Coarse row y is made from four fine rows centred between 2y and 2y + 1. For a fine
        // height of 5, the last coarse row 2 reads rows 3 to 6, two of them in the border; coarse
        // row 0 reads row -1.
        kernels->halve_row({fine.row(2 * y - 1), fine.row(2 * y), fine.row(2 * y + 1), fine.row(2 * y + 2)},
                           scratch,
                           coarse.row(y),
                           coarse.width);
    }
    fill_border(coarse, first, end);
}

void Estimator::gradient_rows(const Level& level, int earlier, std::int32_t first, std::int32_t end) const {
    const Plane& image = level.image[earlier];
    for (std::int32_t y = first; y < end; ++y) {
        // Reads the rows above and below, which may belong to another band. That works because the
        // images were finished in load and this stage writes only gx and gy.
        kernels->gradient_row(
            image.row(y - 1), image.row(y), image.row(y + 1), level.gx.row(y), level.gy.row(y), image.width);
    }
    fill_border(level.gx, first, end);
    fill_border(level.gy, first, end);
}

namespace {

// The patch of the grid at column i, row j of the level, with the planes it reads.
PatchJob patch_at(const Level& level, int earlier, std::int32_t stride, std::int32_t i, std::int32_t j) {
    const Plane& before = level.image[earlier];
    PatchJob job;
    // The later image is passed by its origin because the place read there moves with the flow,
    // while the earlier image and the gradients are passed at the patch's fixed corner.
    job.later = level.image[1 - earlier].origin;
    // One stride serves the images and the gradients, since all planes of a level are laid out
    // with the same width.
    job.stride = before.stride;
    job.width = before.width;
    job.height = before.height;
    job.px = patch_position(i, before.width, stride);
    job.py = patch_position(j, before.height, stride);
    job.earlier = before.at(job.px, job.py);
    job.gx = level.gx.at(job.px, job.py);
    job.gy = level.gy.at(job.px, job.py);
    return job;
}

} // namespace

void Estimator::search_rows(
    const Level& level, const Level* coarser, int earlier, std::int32_t first, std::int32_t end) {
    const std::int32_t stride = options.patch_stride;
    const std::int32_t across_count = patch_count(level.image[earlier].width, stride);
    // The other starts: the coarser flow a patch's side beyond the smoothing's reach on each side, where
    // a patch next to a motion boundary finds the motion of its own side unblended.
    const std::int32_t other_reach = options.smoothing + patch_size;
    for (std::int32_t j = first; j < end; ++j) {
        for (std::int32_t i = 0; i < across_count; ++i) {
            PatchJob job = patch_at(level, earlier, stride, i, j);
            job.iterations = options.iterations;
            job.settled_step = settled_step;
            float tensor[3];
            kernels->patch_tensor(job.gx, job.gy, job.stride, tensor);
            // The floor goes only into the matrix used for the steps. The certainty below uses the
            // raw tensor, or flat patches would seem to have texture.
            job.a = tensor[0] + tensor_floor;
            job.b = tensor[1];
            job.c = tensor[2] + tensor_floor;
            // These give the smaller eigenvalue of the 2 x 2 tensor, the gradient strength in the
            // weakest direction. A tensor of 800, 0, 200 gives 500 - 300 = 200, while a straight
            // edge gives about 0 however strong it is, as motion along it cannot be seen. The
            // clamp at 0 absorbs rounding, and dividing by the patch's area makes it a mean.
            const float half_trace = 0.5f * (tensor[0] + tensor[2]);
            const float half_gap = 0.5f * (tensor[0] - tensor[2]);
            const float smallest =
                std::max(0.0f, half_trace - std::sqrt(half_gap * half_gap + tensor[1] * tensor[1])) /
                static_cast<float>(patch_size * patch_size);
            // Ranges from 0 up to, but not including, 1: a mean of 4 gives 0.5 and 12 gives 0.75.
            // The constant also keeps the division defined when the patch is flat.
            job.certainty = smallest / (smallest + certainty_half);
            // The start: the coarser level's flow at the patch's centre, doubled.
            job.u0 = 0.0f;
            job.v0 = 0.0f;
            job.other_count = 0;
            // The coarsest level has nothing above it and starts from zero motion with no other
            // starts.
            if (coarser != nullptr) {
                const Plane& cu = coarser->sum_u;
                const Plane& cv = coarser->sum_v;
                // The centre is halved to coarse pixels; the limit matters for a patch reaching
                // past a short level. The flow is doubled because one coarse pixel spans two fine
                // ones.
                const std::int32_t cx = std::min((job.px + patch_size / 2) / 2, cu.width - 1);
                const std::int32_t cy = std::min((job.py + patch_size / 2) / 2, cu.height - 1);
                job.u0 = 2.0f * *cu.at(cx, cy);
                job.v0 = 2.0f * *cv.at(cx, cy);
                const std::int32_t offsets[4][2] = {
                    {-other_reach, 0}, {other_reach, 0}, {0, -other_reach}, {0, other_reach}};
                for (const auto& o : offsets) {
                    // Near the frame's edge the clamp can bring this point back onto the patch's
                    // own start; the gap is then 0 and the test below drops it.
                    const std::int32_t ox = std::clamp(cx + o[0], 0, cu.width - 1);
                    const std::int32_t oy = std::clamp(cy + o[1], 0, cu.height - 1);
                    const float ou = 2.0f * *cu.at(ox, oy);
                    const float ov = 2.0f * *cv.at(ox, oy);
                    if (std::fabs(ou - job.u0) + std::fabs(ov - job.v0) > other_gap) {
                        job.others[2 * job.other_count] = ou;
                        job.others[2 * job.other_count + 1] = ov;
                        ++job.other_count;
                    }
                }
            }
            float place[2];
            kernels->patch_search(job, place);
            // Stored by grid row, then column; vote_rows must index with the same across_count to
            // find the patch again.
            found_[static_cast<std::size_t>(j) * static_cast<std::size_t>(across_count) +
                   static_cast<std::size_t>(i)] = {place[0], place[1], job.certainty};
        }
    }
}

void Estimator::vote_rows(const Level& level, int earlier, std::int32_t first, std::int32_t end) const {
    const std::int32_t w = level.sum_u.width;
    const std::int32_t h = level.sum_u.height;
    const std::int32_t stride = options.patch_stride;
    const std::int32_t across_count = patch_count(w, stride);
    const std::int32_t down_count = patch_count(h, stride);
    const Plane* const sums[] = {
        &level.sum_u, &level.sum_v, &level.sum_w, &level.sum_c, &level.count, &level.weight};
    for (const Plane* p : sums) {
        // Each band clears just its own rows, as the other bands may already be voting into
        // theirs.
        clear(*p, first, end);
    }
    // The last band takes the votes of patches reaching past the last row (a level lower than a patch).
    const std::int32_t vote_end = end == h ? h + patch_size : end;
    // Grid row by grid row, as one thread votes: each pixel adds its votes in the same order.
    for (std::int32_t j = 0; j < down_count; ++j) {
        const std::int32_t py = patch_position(j, h, stride);
        // Patches wholly above the band add nothing to it. Positions never decrease with j, so the
        // first patch starting below the band ends the loop.
        if (py + patch_size <= first) {
            continue;
        }
        if (py >= vote_end) {
            break;
        }
        // The patch's own rows that fall inside the band. With a patch of 8 and a band of rows 10
        // to 19, a patch at 6 votes with its rows 4 to 7 and one at 16 with its rows 0 to 3; the
        // neighbouring bands add the rest, so no row is counted twice.
        const std::int32_t top = std::max(first - py, 0);
        const std::int32_t bottom = std::min(vote_end - py, patch_size);
        for (std::int32_t i = 0; i < across_count; ++i) {
            const PatchJob job = patch_at(level, earlier, stride, i, j);
            const Found& f = found_[static_cast<std::size_t>(j) * static_cast<std::size_t>(across_count) +
                                    static_cast<std::size_t>(i)];
            PatchVote vote;
            vote.sum_u = level.sum_u.at(job.px, job.py);
            vote.sum_v = level.sum_v.at(job.px, job.py);
            vote.sum_w = level.sum_w.at(job.px, job.py);
            vote.sum_c = level.sum_c.at(job.px, job.py);
            vote.count = level.count.at(job.px, job.py);
            kernels->patch_vote(aimed(job, f.u, f.v), vote, f.u, f.v, f.certainty, top, bottom);
        }
    }
    for (std::int32_t y = first; y < end; ++y) {
        // Must wait until all votes for these rows are in: it turns the sums into flow and
        // confidence in place, after which sum_w and count can be reused.
        kernels->resolve_row(level.sum_u.row(y),
                             level.sum_v.row(y),
                             level.sum_w.row(y),
                             level.sum_c.row(y),
                             level.count.row(y),
                             w);
    }
    fill_border(level.sum_u, first, end);
    fill_border(level.sum_v, first, end);
    fill_border(level.sum_c, first, end);
    // Without smoothing the resolved flow is final, and flow does not call smooth_rows.
    if (options.smoothing == 0) {
        return;
    }
    // The smoothing's weighted flow, into the planes free once the votes are resolved.
    const Plane& cu = level.sum_w;
    // The weighted flow needs planes of its own because smooth_rows overwrites sum_u and sum_v
    // while windows of other rows, perhaps in other bands, still need the unsmoothed values.
    const Plane& cv = level.count;
    for (std::int32_t y = first; y < end; ++y) {
        kernels->weigh_row(level.sum_u.row(y),
                           level.sum_v.row(y),
                           level.sum_c.row(y),
                           cu.row(y),
                           cv.row(y),
                           level.weight.row(y),
                           w,
                           smoothing_floor);
    }
    // Windows near the edge reach up to `smoothing` pixels outside the image and take their values
    // from these borders.
    fill_border(cu, first, end);
    fill_border(cv, first, end);
    fill_border(level.weight, first, end);
}

void Estimator::smooth_rows(const Level& level, int band, std::int32_t first, std::int32_t end) {
    const std::int32_t reach = options.smoothing;
    const Plane& cu = level.sum_w;
    const Plane& cv = level.count;
    const Plane& w = level.weight;
    const std::int32_t width = level.sum_u.width;
    const std::ptrdiff_t row_floats = Plane::stride_for(columns);
    // Three consecutive rows per band, each starting plane_border floats in, so that the negative
    // columns from `start` on can be written.
    float* column_u = sums_.data() + 3 * band * row_floats + plane_border;
    float* column_v = column_u + row_floats;
    float* column_w = column_v + row_floats;
    // Holds 33 row pointers, so options.smoothing must not exceed 16.
    const float* rows[2 * 16 + 1];
    const std::int32_t count = 2 * reach + 1;
    // Column sums from `start` on, as far as the windows of the row's chunks reach.
    const std::int32_t start = -((reach + 7) / 8) * 8;
    // Whole chunks of 8 plus the margin on both sides. For a reach of 5 and a width of 100, start
    // is -8 and span is 104 + 16 = 120, covering columns -8 to 111; the last pixel's window needs
    // columns up to 104.
    const std::int32_t span = ((width + 7) / 8) * 8 - 2 * start;
    for (std::int32_t y = first; y < end; ++y) {
        for (const auto& [plane, out] :
             {std::pair{&cu, column_u}, std::pair{&cv, column_v}, std::pair{&w, column_w}}) {
            for (std::int32_t k = 0; k < count; ++k) {
                // Rows y - reach to y + reach, so the window is centred on y. Summing down the
                // columns first leaves window_ratio with sums along a single row.
                rows[k] = plane->at(start, y - reach + k);
            }
            kernels->column_sums(rows, count, out + start, span);
        }
        kernels->window_ratio(
            column_u, column_v, column_w, level.sum_u.row(y), level.sum_v.row(y), reach, width);
    }
    // The borders filled in vote_rows hold the flow before smoothing, so they are renewed here.
    // The confidence is not smoothed and keeps its border.
    fill_border(level.sum_u, first, end);
    fill_border(level.sum_v, first, end);
}

void Estimator::double_rows(const Level& from, const Level& to, std::int32_t first, std::int32_t end) const {
    // Flow is a distance in pixels and doubles with the size; confidence is not, so its scale
    // stays 1.
    for (const auto& [source_plane, plane, scale] : {std::tuple{&from.sum_u, &to.sum_u, 2.0f},
                                                     std::tuple{&from.sum_v, &to.sum_v, 2.0f},
                                                     std::tuple{&from.sum_c, &to.sum_c, 1.0f}}) {
        for (std::int32_t y = first; y < end; ++y) {
            const std::int32_t source = y / 2;
            // The second row is the coarse neighbour on the side this fine row lies: row 6 takes 3
            // and 2, row 7 takes 3 and 4. Row 0 takes row -1, and the last row can need one past
            // the end, both from the border.
            const std::int32_t near = (y % 2 == 0) ? source - 1 : source + 1;
            kernels->double_row(source_plane->row(source),
                                source_plane->row(near),
                                plane->row(y),
                                source_plane->width,
                                scale);
        }
        fill_border(*plane, first, end);
    }
}

void Estimator::copy_rows(std::int32_t first, std::int32_t end) {
    const Level& base = levels_[0];
    const std::size_t row_bytes = static_cast<std::size_t>(columns) * sizeof(float);
    for (std::int32_t y = first; y < end; ++y) {
        // The output is packed, with no border or padding, so rows are `columns` apart here but a
        // plane's stride apart in the source.
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(columns);
        std::memcpy(flow_u.data() + at, base.sum_u.row(y), row_bytes);
        std::memcpy(flow_v.data() + at, base.sum_v.row(y), row_bytes);
        std::memcpy(flow_c.data() + at, base.sum_c.row(y), row_bytes);
    }
}

void Estimator::flow(int earlier) {
    const auto coarsest = static_cast<std::int32_t>(levels_.size()) - 1;
    for (std::int32_t l = coarsest; l >= finest_; --l) {
        const Level& level = levels_[static_cast<std::size_t>(l)];
        const Level* coarser = l == coarsest ? nullptr : &levels_[static_cast<std::size_t>(l) + 1];
        const std::int32_t w = level.sum_u.width;
        const std::int32_t h = level.sum_u.height;
        // The gradients are taken anew for each call because they belong to whichever slot is the
        // earlier frame this time.
        in_bands(h, w, [&](int, std::int32_t first, std::int32_t end) {
            gradient_rows(level, earlier, first, end);
        });
        // Grid rows taken one at a time by whichever thread is free: searches differ in cost (a patch
        // settles in a few steps or takes them all), and each writes only its own patches' places, so
        // which thread searches a row changes nothing.
        const std::int32_t down = patch_count(h, options.patch_stride);
        // A new counter for each level. Relaxed order is enough because the counter only hands out
        // distinct row numbers; the results are read after the stage has ended.
        std::atomic<std::int32_t> taken{0};
        // The bands only decide how many threads join in, and their row ranges are ignored. With
        // the default band_work, a grid of 20 x 15 patches counts as 19200 pixels, under 32768, so
        // the calling thread takes all rows itself.
        in_bands(
            down, patch_count(w, options.patch_stride) * search_work, [&](int, std::int32_t, std::int32_t) {
                for (std::int32_t j = taken.fetch_add(1, std::memory_order_relaxed); j < down;
                     j = taken.fetch_add(1, std::memory_order_relaxed)) {
                    search_rows(level, coarser, earlier, j, j + 1);
                }
            });
        in_bands(
            h, w, [&](int, std::int32_t first, std::int32_t end) { vote_rows(level, earlier, first, end); });
        // A stage apart from the votes, since a window reads weighted rows that other bands
        // produce.
        if (options.smoothing > 0) {
            in_bands(h, w, [&](int band, std::int32_t first, std::int32_t end) {
                smooth_rows(level, band, first, end);
            });
        }
    }
    // The levels finer than finest_ are not searched; they get their flow by doubling, one level
    // at a time as each reads the one just filled. With finest_ at 0 the loop does nothing.
    for (std::int32_t l = finest_; l > 0; --l) {
        const Level& from = levels_[static_cast<std::size_t>(l)];
        const Level& to = levels_[static_cast<std::size_t>(l) - 1];
        in_bands(to.sum_u.height, to.sum_u.width, [&](int, std::int32_t first, std::int32_t end) {
            double_rows(from, to, first, end);
        });
    }
    // By now level 0 holds the flow, whether it was searched directly or reached by doubling.
    in_bands(lines, columns, [&](int, std::int32_t first, std::int32_t end) { copy_rows(first, end); });
}

} // namespace dravix::dense
