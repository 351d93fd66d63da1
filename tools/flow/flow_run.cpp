#include "flow_run.h"

#include "dense_run.h"
#include "engine_run.h"
#include "flow_pictures.h"
#include "frame_input.h"
#include "frame_output.h"
#include "frame_reader.h"
#include "interrupt.h"
#include "message_text.h"
#include "output_workers.h"
#include "progress_line.h"
#include "record_file.h"
#include "region_mask.h"

#include <dravix/media/error.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dravix::flow {
namespace {

// Frames decoded ahead of the engine: enough to keep both busy, few enough to hold little memory.
constexpr std::size_t frames_ahead = 3;

#ifdef DRAVIX_FLOW_FFMPEG
// What a video of the flow plays at when the input states no rate.
constexpr double default_frame_rate = 25.0;
#endif

void report(const std::string& message) {
    std::fprintf(stderr, "dravix-flow: %s\n", one_line(message).c_str());
    std::fflush(stderr);
}

// Makes the outputs the options ask for, into `outputs` (so that those made before a refusal can be
// discarded).
void open_outputs(const Options& options,
                  const media::FrameSource& source,
                  const EngineRun& run,
                  std::vector<std::unique_ptr<FrameOutput>>& outputs) {
    if (!options.images.empty()) {
        outputs.push_back(open_picture_folder(options.images, options.image_format, options.flow));
    }
    if (!options.flo.empty()) {
        outputs.push_back(open_flo_folder(options.flo));
    }
#ifdef DRAVIX_FLOW_FFMPEG
    if (!options.video.empty()) {
        const double rate =
            source.frame_rate().value_or(default_frame_rate) / static_cast<double>(options.step);
        outputs.push_back(open_video_output(options.video, run.width(), run.height(), rate));
    }
#else
    // Refused with the options: no video here.
    static_cast<void>(source);
    static_cast<void>(run);
#endif
    if (!options.csv.empty()) {
        outputs.push_back(open_record_output(options.csv, RecordStyle::csv, options.mode, options.flow));
    }
    if (!options.jsonl.empty()) {
        outputs.push_back(
            open_record_output(options.jsonl, RecordStyle::json_lines, options.mode, options.flow));
    }
}

// Why a run found nothing to do: the input's length, when known, or where it ended.
std::string no_frames(const Options& options, std::optional<std::int64_t> total) {
    if (total) {
        return "no frame to process: the input holds " + std::to_string(*total) + " frames, and --start " +
               std::to_string(options.start) + " is past the last";
    }
    if (options.start > 0) {
        return "no frame to process: the input ends before frame " + std::to_string(options.start) +
               " (--start)";
    }
    return "no frame to process: the input holds no frames";
}

// Copies the engine's image I into the snapshot when it is needed and the mode makes it.
template <ImageId I>
void take_image(const FlowEngine& engine, const ImageNeeds& needs, FrameSnapshot& snapshot) {
    const ImageView<const image_element_t<I>> image = engine.view<I>();
    if (!needs.has(I) || image.empty()) {
        return;
    }
    const auto* first = reinterpret_cast<const std::byte*>(image.data);
    snapshot.bytes[index_of(I)].assign(first, first + image.pixel_count() * sizeof(image_element_t<I>));
}

template <std::size_t... N>
void take_images(const FlowEngine& engine,
                 const ImageNeeds& needs,
                 FrameSnapshot& snapshot,
                 std::index_sequence<N...>) {
    (take_image<tool_images[N]>(engine, needs, snapshot), ...);
}

// The snapshot's image I as `count` elements, when it is needed.
template <ImageId I>
image_element_t<I>* slot(const ImageNeeds& needs, FrameSnapshot& snapshot, std::size_t count) {
    if (!needs.has(I)) {
        return nullptr;
    }
    std::vector<std::byte>& bytes = snapshot.bytes[index_of(I)];
    bytes.assign(count * sizeof(image_element_t<I>), std::byte{0});
    return reinterpret_cast<image_element_t<I>*>(bytes.data());
}

// The dense flow in the slots of the normal flow's images (flow_images.h); zeros before its first pair.
void take_dense(const DenseRun& dense, const ImageNeeds& needs, FrameSnapshot& snapshot) {
    const std::size_t count =
        static_cast<std::size_t>(snapshot.width) * static_cast<std::size_t>(snapshot.height);
    snapshot.dense = true;
    snapshot.has_flow = dense.has_flow();
    float* u = slot<ImageId::horzflow>(needs, snapshot, count);
    float* v = slot<ImageId::vertflow>(needs, snapshot, count);
    float* magnitude = slot<ImageId::flowmagnitude>(needs, snapshot, count);
    std::uint8_t* mask = slot<ImageId::validdatamask>(needs, snapshot, count);
    if (!snapshot.has_flow) {
        return;
    }
    const float* du = dense.flow().u().data;
    const float* dv = dense.flow().v().data;
    for (std::size_t i = 0; i < count; ++i) {
        if (u != nullptr) {
            u[i] = du[i];
        }
        if (v != nullptr) {
            v[i] = dv[i];
        }
        if (magnitude != nullptr) {
            magnitude[i] = std::sqrt(du[i] * du[i] + dv[i] * dv[i]);
        }
        if (mask != nullptr) {
            mask[i] = 255;
        }
    }
    if (needs.has_confidence()) {
        const float* confidence = dense.flow().confidence().data;
        snapshot.confidence.assign(confidence, confidence + count);
    }
}

// A copy of the images the output threads read, made before the next frame overwrites them: the
// engine's, or with --flow dense the dense flow's.
std::shared_ptr<const FrameSnapshot>
take_snapshot(EngineRun& run, const DenseRun* dense, const ImageNeeds& needs) {
    auto snapshot = std::make_shared<FrameSnapshot>();
    snapshot->width = run.width();
    snapshot->height = run.height();
    if (dense != nullptr) {
        take_dense(*dense, needs, *snapshot);
    } else {
        take_images(run.engine(), needs, *snapshot, std::make_index_sequence<tool_images.size()>());
    }
    return snapshot;
}

// The frame's job on the output threads: its pictures made once, each output written; after a failure
// the outputs left are told the frame will not come, so that none waits for it.
void submit(OutputWorkers& workers,
            const std::vector<FrameOutput*>& outputs,
            std::shared_ptr<const FrameSnapshot> snapshot,
            std::int64_t sequence,
            std::int64_t index,
            std::optional<float> max_flow) {
    workers.submit([&outputs, snapshot, sequence, index, max_flow] {
        FlowPictures pictures(snapshot->images(), max_flow);
        FrameResult result{sequence, index, nullptr, snapshot->images(), &pictures};
        std::exception_ptr failed;
        for (FrameOutput* output : outputs) {
            if (failed) {
                output->skip(sequence);
                continue;
            }
            try {
                output->write(result);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        if (failed) {
            std::rethrow_exception(failed);
        }
    });
}

} // namespace

int run_flow(const Options& options) {
    std::optional<ProgressLine> progress;
    std::vector<std::unique_ptr<FrameOutput>> outputs;
    std::int64_t done = 0;
    try {
        const std::unique_ptr<media::FrameSource> source = [&options] {
            const OpeningInput opening;
            return open_input(options);
        }();
        FrameSelection selection(*source, options.start, options.step, options.frames);
        if (selection.count() == 0) {
            throw media::Error(no_frames(options, source->frame_count()));
        }
        EngineRun run(options, source->width(), source->height());
        std::optional<DenseRun> dense;
        if (options.flow == FlowChoice::dense) {
            dense.emplace(
                source->width(), source->height(), static_cast<std::int32_t>(options.engine_threads));
        }
        std::optional<RegionMask> region;
        if (!options.mask.empty()) {
            region.emplace(options.mask, source->width(), source->height());
        }
        open_outputs(options, *source, run, outputs);
        // The record files on this thread, in order; the rest on the output threads.
        std::vector<FrameOutput*> in_order;
        std::vector<FrameOutput*> alongside;
        ImageNeeds needs;
        for (const auto& output : outputs) {
            (output->needs_record() ? in_order : alongside).push_back(output.get());
            needs |= output->needs();
        }
        std::optional<OutputWorkers> workers;
        if (!alongside.empty()) {
            const auto threads = static_cast<std::size_t>(options.threads);
            // A copy of the images waits for each thread, and one more: enough to keep them busy.
            workers.emplace(threads, threads + 1);
        }

        const bool shown = options.progress == ProgressChoice::always ||
                           (options.progress == ProgressChoice::automatic && standard_error_is_terminal());
        progress.emplace(shown, selection.count());
        FrameReader reader(selection, frames_ahead);
        const FilterLag lag = filter_lag(options.filter);
        std::array<std::int64_t, 3> taken{};
        media::GrayFrame frame;
        // A stop asked for while a frame is in hand takes effect once that frame is written.
        // An input that fails stops the run after the frames before it are written in full.
        const auto next_frame = [&] {
            try {
                return reader.next(frame, interrupt_requested);
            } catch (const media::Error&) {
                if (workers) {
                    workers->drain();
                }
                throw;
            }
        };
        std::string reader_gone;
        std::set<const FrameOutput*> gone;
        while (!interrupt_requested() && reader_gone.empty() && next_frame() && !interrupt_requested()) {
            run.process(frame);
            if (dense) {
                dense->process(frame);
            }
            if (region) {
                region->apply(run.engine());
            }
            if (workers) {
                workers->check();
            }
            // The indices of the last frames taken: the motion belongs to one of them.
            taken[static_cast<std::size_t>(done) % taken.size()] = frame.index;
            FrameRecord record;
            if (!in_order.empty()) {
                std::optional<std::int64_t> motion_index;
                if (done >= lag.warm_up) {
                    motion_index = taken[static_cast<std::size_t>(done - lag.behind) % taken.size()];
                }
                record =
                    measure_frame(run.engine(), options.mode, frame.index, frame.timestamp, motion_index);
                if (dense) {
                    record.dense = dense->measure();
                }
            }
            FrameResult result{done, frame.index, &record, {}, nullptr};
            for (auto it = in_order.begin(); it != in_order.end();) {
                try {
                    (*it)->write(result);
                    ++it;
                } catch (const ReaderGone& e) {
                    // The others go on with this frame, then the run stops as for Ctrl-C.
                    reader_gone = e.file();
                    gone.insert(*it);
                    it = in_order.erase(it);
                }
            }
            if (workers) {
                submit(*workers,
                       alongside,
                       take_snapshot(run, dense ? &*dense : nullptr, needs),
                       done,
                       frame.index,
                       options.max_flow);
            }
            ++done;
            progress->update(done);
        }
        if (workers) {
            workers->drain();
            workers->check();
        }
        if (done == 0 && !interrupt_requested()) {
            throw media::Error(no_frames(options, source->frame_count()));
        }
        if (done == 0) {
            // Stopped before the first frame: like a refusal, the run leaves nothing behind.
            for (const auto& output : outputs) {
                output->discard();
            }
            outputs.clear();
            progress->break_line();
            report("interrupted before the first frame: nothing was written");
            std::fflush(stdout);
            std::_Exit(interrupt_exit_status());
        }
        for (const auto& output : outputs) {
            if (gone.count(output.get()) == 0) {
                output->finish();
            }
        }
        progress->finish(done);
        if (!reader_gone.empty()) {
            report(reader_gone + ": its reader closed it after " + std::to_string(done) +
                   " frames; the other outputs are complete");
            std::fflush(stdout);
            std::_Exit(exit_failure);
        }
        if (interrupt_requested()) {
            report("interrupted: stopped after " + std::to_string(done) +
                   " frames, with every output complete");
            // The reading thread may be waiting on a stream that never ends; everything is written.
            std::fflush(stdout);
            std::_Exit(interrupt_exit_status());
        }
        return exit_success;
    } catch (const media::Error& e) {
        if (progress) {
            progress->break_line();
        }
        report(e.what());
    } catch (const std::bad_alloc&) {
        if (progress) {
            progress->break_line();
        }
        report("out of memory after " + std::to_string(done) + " frames");
    }
    // A run that stops before its first frame leaves nothing; one that stops later keeps what the
    // frames before wrote (the outputs' destructors close it), except a video, which cannot be whole.
    if (done == 0) {
        for (const auto& output : outputs) {
            output->discard();
        }
    }
    return exit_failure;
}

} // namespace dravix::flow
