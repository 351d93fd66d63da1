#include "frame_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dravix::fast {

namespace {

std::int32_t clamp_row(std::int32_t y, std::int32_t lines) {
    return y < 0 ? 0 : (y >= lines ? lines - 1 : y);
}

// Ring slot of a row: rows y-4 .. y of a five-row ring never share a slot.
std::int32_t slot_of(std::int32_t y) {
    return y % 5;
}

// Bytes of a cache line: where streamed rows begin.
constexpr std::uintptr_t stream_line = 64;

// Replicates the edge pixels of a padded row into the two columns beyond each edge.
void pad_row(std::int16_t* row, std::int32_t width) {
    row[-2] = row[0];
    row[-1] = row[0];
    row[width] = row[width - 1];
    row[width + 1] = row[width - 1];
}

static_assert(index_of(ImageId::framering4) == index_of(ImageId::framering0) + 4,
              "the ring slots follow one another in the image table");

// The images the output step writes, in table order.
constexpr auto output_images = [] {
    std::size_t n = 0;
    for (const ImageInfo& info : image_table) {
        n += written_by_output_step(info) ? 1 : 0;
    }
    return n;
}();
constexpr auto output_image_ids = [] {
    std::array<ImageId, output_images> ids{};
    std::size_t n = 0;
    for (const ImageInfo& info : image_table) {
        if (written_by_output_step(info)) {
            ids[n++] = info.id;
        }
    }
    return ids;
}();

} // namespace

FrameImages::FrameImages(const ImageStore& store) {
    for (const ImageInfo& info : image_table) {
        const ImageBlock block = store.block(info.id);
        const std::size_t i = index_of(info.id);
        base_[i] = static_cast<unsigned char*>(const_cast<void*>(block.data));
        row_bytes_[i] = static_cast<std::size_t>(block.width) * element_size(info.element);
    }
}

bool FrameImages::on_cache_lines() const {
    for (const unsigned char* start : base_) {
        if ((reinterpret_cast<std::uintptr_t>(start) & (stream_line - 1)) != 0) {
            return false;
        }
    }
    return true;
}

namespace {

class FramePass {
  public:
    FramePass(const RowKernels& kernels,
              const RowBuffers& rows,
              const FrameImages& images,
              const FrameDescriptor& frame,
              const FramePlan& plan,
              const FrameBand* band = nullptr)
        : k_(kernels), rows_(rows), images_(images), frame_(frame), plan_(plan), band_(band),
          width_(frame.width), lines_(frame.height),
          row_bytes_(static_cast<std::size_t>(frame.width) * sizeof(std::int16_t)),
          streaming_(plan.streaming && images.on_cache_lines()), first_(band != nullptr ? band->first : 0),
          end_(band != nullptr ? band->end : frame.height) {
        out_.thresholds = plan_.thresholds;
        out_.inverse_sqrt = rows_.inverse_sqrt();
    }

    void run() {
        // Row t of the frame, row t-2 of the temporal step and row t-4 of the output step: each step
        // finds the rows it reads already in its ring. A band starts two frame rows above its first
        // and ends two below its last.
        const std::int32_t intake_first = std::max(first_ - 2, 0);
        const std::int32_t intake_end = std::min(end_ + 2, lines_);
        for (std::int32_t t = intake_first; t < end_ + 4; ++t) {
            if (t < intake_end) {
                intake(t);
            }
            if (t - 2 >= first_ && t - 2 < end_) {
                temporal(t - 2);
            }
            if (t - 4 >= first_ && t - 4 < end_ && !waits_for_edges(t - 4)) {
                output(t - 4);
            }
        }
        fence();
    }

    // The output rows of a band next to the other bands, once every band has run.
    void run_edges() {
        edges_ready_ = true;
        for (std::int32_t y = first_; y < end_; ++y) {
            if (waits_for_edges(y)) {
                output(y);
            }
        }
        fence();
    }

  private:
    void fence() const {
        if (streaming_) {
            k_.fence();
        }
    }

    // Whether output row y reads derivative-source rows of another band.
    bool waits_for_edges(std::int32_t y) const {
        return band_ != nullptr &&
               ((band_->above != nullptr && y < first_ + 2) || (band_->below != nullptr && y >= end_ - 2));
    }

    // The derivative-source row of frame row r (clamped), wherever it is at this point of the pass.
    const std::int16_t* source_row(std::int32_t r) const {
        r = clamp_row(r, lines_);
        if (band_ != nullptr) {
            if (r < first_) {
                return band_->above->rows->derivative_source(slot_of(r)); // its last rows, in its ring
            }
            if (r >= end_) {
                return band_->below->rows->edge_source(r - end_);
            }
            if (edges_ready_ && r < first_ + 4) {
                return rows_.edge_source(r - first_);
            }
        }
        return rows_.derivative_source(slot_of(r));
    }

    const std::int16_t* timederiv_in(std::int32_t y) const {
        if (edges_ready_ && y < first_ + 2) {
            return rows_.edge_timederiv(y - first_);
        }
        return rows_.timederiv_row(slot_of(y));
    }

    // The columns of row y that go out through streaming stores: whole blocks from the first column
    // whose pixel starts a cache line in every image row (row y starts y x width pixels into each
    // image, and every image starts on a cache line).
    StreamSpan span(std::int32_t y) const {
        if (!streaming_) {
            return {};
        }
        const std::int64_t first = std::int64_t{y} * width_;
        const auto begin = static_cast<std::int32_t>((stream_block - first % stream_block) % stream_block);
        if (begin + stream_block > width_) {
            return {};
        }
        return {begin, begin + (width_ - begin) / stream_block * stream_block};
    }

    void intake(std::int32_t y) {
        const std::uint8_t* in = frame_.pixels + static_cast<std::ptrdiff_t>(frame_.row_stride * y);
        std::int16_t* padded = rows_.padded_gray();
        // Rows beyond a band's edges are another band's: their gray row goes to scratch.
        if (y < first_ || y >= end_) {
            k_.widen(in, padded, rows_.scratch_gray(), width_, StreamSpan{});
        } else {
            k_.widen(in, padded, images_.row<ImageId::gray16s>(y), width_, span(y));
        }
        pad_row(padded, width_);
        k_.smooth_along_row(padded, rows_.row_smoothed(slot_of(y)), width_);
    }

    void temporal(std::int32_t y) {
        const std::array<const std::int16_t*, 5> smoothed = {
            rows_.row_smoothed(slot_of(clamp_row(y - 2, lines_))),
            rows_.row_smoothed(slot_of(clamp_row(y - 1, lines_))),
            rows_.row_smoothed(slot_of(y)),
            rows_.row_smoothed(slot_of(clamp_row(y + 1, lines_))),
            rows_.row_smoothed(slot_of(clamp_row(y + 2, lines_)))};
        std::int16_t* source = rows_.derivative_source(slot_of(y));
        std::int16_t* timederiv = rows_.timederiv_row(slot_of(y));
        switch (plan_.temporal) {
        case Temporal::recursive:
            recursive_row(y, smoothed, source, timederiv);
            break;
        case Temporal::batch_warmup:
            warmup_row(y, smoothed, source, timederiv);
            break;
        case Temporal::batch:
            batch_row(y, smoothed, source, timederiv);
            break;
        }
        pad_row(source, width_);
        // What the edge phase reads after the ring has moved on: the band's first rows.
        if (band_ != nullptr && y < first_ + 4) {
            const std::size_t padded_bytes = rows_.padded_elements() * sizeof(std::int16_t);
            std::memcpy(rows_.edge_source(y - first_) - row_padding, source - row_padding, padded_bytes);
            if (y < first_ + 2) {
                std::memcpy(rows_.edge_timederiv(y - first_), timederiv, row_bytes_);
            }
        }
    }

    void recursive_row(std::int32_t y,
                       const std::array<const std::int16_t*, 5>& smoothed,
                       std::int16_t* source,
                       std::int16_t* timederiv) {
        RecursiveRow r;
        r.smoothed = smoothed;
        r.previous = plan_.first_frame ? nullptr : images_.row<ImageId::prevtimesmooth>(y);
        r.weights = plan_.weights;
        r.spacesmooth = images_.row<ImageId::spacesmooth>(y);
        r.timesmooth = images_.row<ImageId::timesmooth>(y);
        r.prevtimesmooth = images_.row<ImageId::prevtimesmooth>(y);
        r.source = source;
        r.timederiv = timederiv;
        k_.recursive(r, width_, span(y));
    }

    // Frames 1 to 4: the frame goes to its slot, slot 0 takes the weighted sum of itself with itself,
    // and the time derivative is 0. Four frames after each configure: plain stores.
    void warmup_row(std::int32_t y,
                    const std::array<const std::int16_t*, 5>& smoothed,
                    std::int16_t* source,
                    std::int16_t* timederiv) {
        std::int16_t* spacesmooth = images_.row<ImageId::spacesmooth>(y);
        k_.smooth_across_rows(smoothed, spacesmooth, width_);
        const std::int32_t frame_slot = plan_.window.frame_slot;
        std::int16_t* slot0 = images_.ring_row(0, y);
        if (frame_slot != 0) {
            std::memcpy(images_.ring_row(frame_slot, y), spacesmooth, row_bytes_);
        }
        const std::int16_t* oldest = frame_slot == 0 ? spacesmooth : slot0;
        k_.blend(oldest, oldest, plan_.weights, slot0, width_);
        std::memcpy(source, spacesmooth, row_bytes_);
        std::memset(timederiv, 0, row_bytes_);
    }

    void batch_row(std::int32_t y,
                   const std::array<const std::int16_t*, 5>& smoothed,
                   std::int16_t* source,
                   std::int16_t* timederiv) {
        const auto slot = [&](std::size_t i) { return images_.ring_row(plan_.window.window[i], y); };
        BatchRow b;
        b.smoothed = smoothed;
        b.weights = plan_.weights;
        b.oldest = slot(0);
        b.second = slot(1);
        b.centre = images_.ring_row(plan_.window.derivative_slot, y);
        b.fourth = slot(3);
        b.newest = slot(4);
        b.stream_newest = plan_.stream_ring;
        b.spacesmooth = images_.row<ImageId::spacesmooth>(y);
        b.source = source;
        b.timederiv = timederiv;
        k_.batch(b, width_, span(y));
    }

    void output(std::int32_t y) {
        OutputRow& r = out_;
        for (std::int32_t i = 0; i < 5; ++i) {
            r.source[static_cast<std::size_t>(i)] = source_row(y - 2 + i);
        }
        r.timederiv_in = timederiv_in(y);
        for (const ImageId id : output_image_ids) {
            r.out[index_of(id)] = images_.row(id, y);
        }
        // The statistics' sums read back the rows of the images they sum: plain stores keep those
        // rows in cache, where a streamed row would come back from memory; the other images stream.
        const auto index = static_cast<std::size_t>(plan_.output_index);
        const Keep kept = plan_.sums != nullptr ? plan_.sums->kept_images() : Keep::none;
        const auto& kernels = kept == Keep::summed ? k_.output_keeping_summed
                              : kept == Keep::flow ? k_.output_keeping_flow
                                                   : k_.output;
        kernels[index](r, width_, span(y));
        if (plan_.sums != nullptr) {
            // The rows just written, still in cache.
            if (band_ != nullptr) {
                plan_.sums->add_band_row(*band_->sums, out_, y, band_->totals, lines_);
            } else {
                plan_.sums->add_output_row(out_);
            }
        }
    }

    const RowKernels& k_;
    const RowBuffers& rows_;
    const FrameImages& images_;
    const FrameDescriptor& frame_;
    const FramePlan& plan_;
    const FrameBand* band_;
    std::int32_t width_;
    std::int32_t lines_;
    std::size_t row_bytes_; // of a 16-bit image row
    bool streaming_;
    std::int32_t first_; // the rows of the band, or of the whole frame
    std::int32_t end_;
    bool edges_ready_ = false; // the edge phase: the ring no longer holds the band's first rows
    OutputRow out_;
};

} // namespace

void run_frame_pass(const RowKernels& kernels,
                    const RowBuffers& rows,
                    const FrameImages& images,
                    const FrameDescriptor& frame,
                    const FramePlan& plan) {
    FramePass(kernels, rows, images, frame, plan).run();
}

void run_band_pass(const RowKernels& kernels,
                   const FrameImages& images,
                   const FrameDescriptor& frame,
                   const FramePlan& plan,
                   const FrameBand& band,
                   BandPhase phase) {
    FramePass pass(kernels, *band.rows, images, frame, plan, &band);
    if (phase == BandPhase::main) {
        pass.run();
    } else {
        pass.run_edges();
    }
}

} // namespace dravix::fast
