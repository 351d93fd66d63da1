#include "frame_pass.h"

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

// Replicates the edge pixels of a padded row into the two columns beyond each edge.
void pad_row(std::int16_t* row, std::int32_t width) {
    row[-2] = row[0];
    row[-1] = row[0];
    row[width] = row[width - 1];
    row[width + 1] = row[width - 1];
}

class FramePass {
  public:
    FramePass(const RowKernels& kernels,
              const RowBuffers& rows,
              const FrameImages& images,
              const FrameDescriptor& frame,
              const FramePlan& plan)
        : k_(kernels), rows_(rows), images_(images), frame_(frame), plan_(plan), width_(frame.width),
          lines_(frame.height), row_bytes_(static_cast<std::size_t>(frame.width) * sizeof(std::int16_t)) {
        out_.thresholds = plan_.thresholds;
        out_.inverse_sqrt = rows_.inverse_sqrt();
    }

    void run() {
        // Row t of the frame, row t-2 of the temporal step and row t-4 of the output step: each step
        // finds the rows it reads already in its ring.
        for (std::int32_t t = 0; t < lines_ + 4; ++t) {
            begin_step(t);
            if (t < lines_) {
                intake(t);
            }
            if (t >= 2 && t - 2 < lines_) {
                temporal(t - 2);
            }
            if (t >= 4) {
                output(t - 4);
            }
            end_step();
        }
        if (plan_.streaming) {
            k_.drain(*queued_, SIZE_MAX);
            k_.fence();
        }
    }

  private:
    // Streaming: the rows of step t are queued while the kernels of step t stream out those of step
    // t-1, a share after each chunk; what is left goes at the end of the step. Staging rows alternate
    // by the parity of t, so a queued row stays intact until it has been written.
    void begin_step(std::int32_t t) {
        parity_ = static_cast<int>(t & 1);
        if (!plan_.streaming) {
            return;
        }
        draining_ = &behind_[static_cast<std::size_t>(parity_ ^ 1)];
        queued_ = &behind_[static_cast<std::size_t>(parity_)];
        queued_->clear();
        // Five kernels run per step, each over width / 16 chunks.
        const std::size_t chunks = 5 * static_cast<std::size_t>(width_ / 16) + 1;
        const std::size_t share = (draining_->pending() + chunks - 1) / chunks;
        draining_->per_chunk = (share + 63) / 64 * 64;
    }

    void end_step() {
        if (plan_.streaming) {
            k_.drain(*draining_, SIZE_MAX);
        }
    }

    WriteBehind* behind() const { return plan_.streaming ? draining_ : nullptr; }

    // A row computed into a buffer of ours goes to its image row: queued for streaming stores, or
    // copied at once.
    void put(void* image_row, const void* row, std::size_t bytes) {
        if (plan_.streaming) {
            queued_->add(image_row, row, bytes);
        } else {
            std::memcpy(image_row, row, bytes);
        }
    }

    void intake(std::int32_t y) {
        const std::uint8_t* in = frame_.pixels + static_cast<std::ptrdiff_t>(frame_.row_stride * y);
        std::int16_t* padded = rows_.padded_gray(parity_);
        std::int16_t* gray = plan_.streaming ? padded : images_.gray16s.row(y);
        k_.widen(in, padded, gray, width_, behind());
        if (plan_.streaming) {
            queued_->add(images_.gray16s.row(y), padded, row_bytes_);
        }
        pad_row(padded, width_);
        k_.smooth_along_row(padded, rows_.row_smoothed(slot_of(y)), width_, behind());
    }

    void temporal(std::int32_t y) {
        const std::array<const std::int16_t*, 5> smoothed = {
            rows_.row_smoothed(slot_of(clamp_row(y - 2, lines_))),
            rows_.row_smoothed(slot_of(clamp_row(y - 1, lines_))),
            rows_.row_smoothed(slot_of(y)),
            rows_.row_smoothed(slot_of(clamp_row(y + 1, lines_))),
            rows_.row_smoothed(slot_of(clamp_row(y + 2, lines_)))};
        std::int16_t* spacesmooth =
            plan_.streaming ? rows_.spacesmooth_row(parity_) : images_.spacesmooth.row(y);
        k_.smooth_across_rows(smoothed, spacesmooth, width_, behind());
        if (plan_.streaming) {
            queued_->add(images_.spacesmooth.row(y), spacesmooth, row_bytes_);
        }
        std::int16_t* source = rows_.derivative_source(slot_of(y));
        std::int16_t* timederiv = rows_.timederiv_row(slot_of(y));
        switch (plan_.temporal) {
        case Temporal::recursive:
            recursive_row(y, spacesmooth, source, timederiv);
            break;
        case Temporal::batch_warmup:
            warmup_row(y, spacesmooth, source, timederiv);
            break;
        case Temporal::batch:
            batch_row(y, spacesmooth, source, timederiv);
            break;
        }
        pad_row(source, width_);
    }

    void recursive_row(std::int32_t y,
                       const std::int16_t* spacesmooth,
                       std::int16_t* source,
                       std::int16_t* timederiv) {
        RecursiveRow r;
        r.spacesmooth = spacesmooth;
        r.previous = plan_.first_frame ? spacesmooth : images_.prevtimesmooth.row(y);
        r.weights = plan_.weights;
        // Streaming: the source ring row is the staging row of both images.
        r.timesmooth = plan_.streaming ? source : images_.timesmooth.row(y);
        r.prevtimesmooth = plan_.streaming ? source : images_.prevtimesmooth.row(y);
        r.source = source;
        r.timederiv = timederiv;
        k_.recursive(r, width_, behind());
        if (plan_.streaming) {
            queued_->add(images_.timesmooth.row(y), source, row_bytes_);
            queued_->add(images_.prevtimesmooth.row(y), source, row_bytes_);
        }
    }

    // Frames 1 to 4: the frame goes to its slot, slot 0 takes the weighted sum of itself with itself,
    // and the time derivative is 0.
    void warmup_row(std::int32_t y,
                    const std::int16_t* spacesmooth,
                    std::int16_t* source,
                    std::int16_t* timederiv) {
        const std::int32_t frame_slot = plan_.window.frame_slot;
        std::int16_t* slot0 = images_.framering[0].row(y);
        if (frame_slot != 0) {
            put(images_.framering[static_cast<std::size_t>(frame_slot)].row(y), spacesmooth, row_bytes_);
        }
        const std::int16_t* oldest = frame_slot == 0 ? spacesmooth : slot0;
        std::int16_t* out = plan_.streaming ? rows_.blend_row(parity_) : slot0;
        k_.blend(oldest, oldest, plan_.weights, out, width_, behind());
        if (plan_.streaming) {
            queued_->add(slot0, out, row_bytes_);
        }
        std::memcpy(source, spacesmooth, row_bytes_);
        std::memset(timederiv, 0, row_bytes_);
    }

    void batch_row(std::int32_t y,
                   const std::int16_t* spacesmooth,
                   std::int16_t* source,
                   std::int16_t* timederiv) {
        const auto slot = [&](std::size_t i) {
            return images_.framering[static_cast<std::size_t>(plan_.window.window[i])].row(y);
        };
        put(slot(4), spacesmooth, row_bytes_);
        BatchRow b;
        b.newest = spacesmooth;
        b.oldest = slot(0);
        b.second = slot(1);
        b.fourth = slot(3);
        b.weights = plan_.weights;
        b.oldest_out = plan_.streaming ? rows_.blend_row(parity_) : slot(0);
        b.timederiv = timederiv;
        k_.batch(b, width_, behind());
        if (plan_.streaming) {
            queued_->add(slot(0), b.oldest_out, row_bytes_);
        }
        std::memcpy(source,
                    images_.framering[static_cast<std::size_t>(plan_.window.derivative_slot)].row(y),
                    row_bytes_);
    }

    void output(std::int32_t y) {
        OutputRow& r = out_;
        for (std::int32_t i = 0; i < 5; ++i) {
            r.source[static_cast<std::size_t>(i)] =
                rows_.derivative_source(slot_of(clamp_row(y - 2 + i, lines_)));
        }
        std::int16_t* timederiv = rows_.timederiv_row(slot_of(y));
        r.timederiv_in = timederiv;
        if (plan_.streaming) {
            output_staged(y, timederiv);
            return;
        }
        r.horzderiv = images_.horzderiv.row(y);
        r.vertderiv = images_.vertderiv.row(y);
        r.timederiv = images_.timederiv.row(y);
        r.squaredtimederiv = images_.squaredtimederiv.row(y);
        r.horzvertderiv = images_.horzvertderiv.row(y);
        r.horztimederiv = images_.horztimederiv.row(y);
        r.verttimederiv = images_.verttimederiv.row(y);
        r.squaredhorzderiv = images_.squaredhorzderiv.row(y);
        r.squaredvertderiv = images_.squaredvertderiv.row(y);
        r.squaredgradient = images_.squaredgradient.row(y);
        r.scaledsquaredtimederiv = images_.scaledsquaredtimederiv.row(y);
        r.flowmagmargin = images_.flowmagmargin.row(y);
        r.timederivmask = images_.timederivmask.row(y);
        r.gradmask = images_.gradmask.row(y);
        r.validdatamask = images_.validdatamask.row(y);
        r.flowmagnitude = images_.flowmagnitude.row(y);
        r.horzflow = images_.horzflow.row(y);
        r.vertflow = images_.vertflow.row(y);
        k_.output[static_cast<std::size_t>(plan_.output_index)](r, width_, nullptr);
        sum_output_row();
    }

    // The rows just written are still in cache: the statistics' sums take them now.
    void sum_output_row() {
        if (plan_.sums != nullptr) {
            plan_.sums->add_output_row(out_);
        }
    }

    // Streaming: the output rows go to staging rows, and those the step set writes are queued.
    void output_staged(std::int32_t y, std::int16_t* timederiv) {
        OutputRow& r = out_;
        const std::int32_t steps = plan_.steps;
        const auto stage = [&](auto* staged, auto image) {
            image.data = image.row(y);
            queued_->add(image.data, staged, static_cast<std::size_t>(width_) * sizeof(*staged));
            return staged;
        };
        const int p = parity_;
        r.horzderiv = stage(rows_.staged(Staged16::horzderiv, p), images_.horzderiv);
        r.vertderiv = stage(rows_.staged(Staged16::vertderiv, p), images_.vertderiv);
        r.timederiv = stage(timederiv, images_.timederiv); // streams from its ring row
        if ((steps & 0x02) != 0) {
            r.squaredtimederiv = stage(rows_.staged(Staged16::squaredtimederiv, p), images_.squaredtimederiv);
        }
        if ((steps & 0x04) != 0) {
            r.horzvertderiv = stage(rows_.staged(Staged16::horzvertderiv, p), images_.horzvertderiv);
            r.horztimederiv = stage(rows_.staged(Staged16::horztimederiv, p), images_.horztimederiv);
            r.verttimederiv = stage(rows_.staged(Staged16::verttimederiv, p), images_.verttimederiv);
            r.squaredhorzderiv = stage(rows_.staged(Staged16::squaredhorzderiv, p), images_.squaredhorzderiv);
            r.squaredvertderiv = stage(rows_.staged(Staged16::squaredvertderiv, p), images_.squaredvertderiv);
        }
        if ((steps & 0x08) != 0) {
            r.squaredgradient = stage(rows_.staged(Staged16::squaredgradient, p), images_.squaredgradient);
        }
        if ((steps & 0x10) != 0) {
            r.scaledsquaredtimederiv =
                stage(rows_.staged(Staged16::scaledsquaredtimederiv, p), images_.scaledsquaredtimederiv);
            r.flowmagmargin = stage(rows_.staged(Staged16::flowmagmargin, p), images_.flowmagmargin);
            r.timederivmask = stage(rows_.staged(Staged8::timederivmask, p), images_.timederivmask);
            r.gradmask = stage(rows_.staged(Staged8::gradmask, p), images_.gradmask);
            r.validdatamask = stage(rows_.staged(Staged8::validdatamask, p), images_.validdatamask);
        }
        if ((steps & 0x20) != 0) {
            r.flowmagnitude = stage(rows_.staged(Staged32::flowmagnitude, p), images_.flowmagnitude);
        }
        if ((steps & 0x40) != 0) {
            r.horzflow = stage(rows_.staged(Staged32::horzflow, p), images_.horzflow);
            r.vertflow = stage(rows_.staged(Staged32::vertflow, p), images_.vertflow);
        }
        k_.output[static_cast<std::size_t>(plan_.output_index)](r, width_, behind());
        // From the staging rows, which stay intact until the step after next fills them again.
        sum_output_row();
    }

    const RowKernels& k_;
    const RowBuffers& rows_;
    const FrameImages& images_;
    const FrameDescriptor& frame_;
    const FramePlan& plan_;
    std::int32_t width_;
    std::int32_t lines_;
    std::size_t row_bytes_; // of a 16-bit image row
    OutputRow out_;
    int parity_ = 0;
    std::array<WriteBehind, 2> behind_{};
    WriteBehind* draining_ = &behind_[1];
    WriteBehind* queued_ = &behind_[0];
};

} // namespace

void run_frame_pass(const RowKernels& kernels,
                    const RowBuffers& rows,
                    const FrameImages& images,
                    const FrameDescriptor& frame,
                    const FramePlan& plan) {
    FramePass(kernels, rows, images, frame, plan).run();
}

} // namespace dravix::fast
