#include "flow_run.h"

#include "engine_run.h"
#include "flow_pictures.h"
#include "frame_input.h"
#include "frame_output.h"
#include "frame_reader.h"
#include "interrupt.h"
#include "progress_line.h"

#include <dravix/media/error.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace dravix::flow {
namespace {

// Frames decoded ahead of the engine: enough to keep both busy, few enough to hold little memory.
constexpr std::size_t frames_ahead = 3;

// What a video of the flow plays at when the input states no rate.
constexpr double default_frame_rate = 25.0;

void report(const std::string& message) {
    std::fprintf(stderr, "dravix-flow: %s\n", message.c_str());
    std::fflush(stderr);
}

// Makes the outputs the options ask for, into `outputs` (so that those made before a refusal can be
// discarded).
void open_outputs(const Options& options,
                  const media::FrameSource& source,
                  const EngineRun& run,
                  std::vector<std::unique_ptr<FrameOutput>>& outputs) {
    if (!options.images.empty()) {
        outputs.push_back(open_picture_folder(options.images));
    }
    if (!options.flo.empty()) {
        outputs.push_back(open_flo_folder(options.flo));
    }
    if (!options.video.empty()) {
        const double rate =
            source.frame_rate().value_or(default_frame_rate) / static_cast<double>(options.step);
        outputs.push_back(open_video_output(options.video, run.width(), run.height(), rate));
    }
    if (!options.csv.empty()) {
        outputs.push_back(open_record_output(options.csv, RecordStyle::csv, options.mode));
    }
    if (!options.jsonl.empty()) {
        outputs.push_back(open_record_output(options.jsonl, RecordStyle::json_lines, options.mode));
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

} // namespace

int run_flow(const Options& options) {
    std::optional<ProgressLine> progress;
    std::vector<std::unique_ptr<FrameOutput>> outputs;
    std::int64_t done = 0;
    try {
        const std::unique_ptr<media::FrameSource> source = open_input(options);
        FrameSelection selection(*source, options.start, options.step, options.frames);
        if (selection.count() == 0) {
            throw media::Error(no_frames(options, source->frame_count()));
        }
        EngineRun run(options, source->width(), source->height());
        FlowPictures pictures(run, options.max_flow);
        open_outputs(options, *source, run, outputs);
        bool records = false;
        for (const auto& output : outputs) {
            records = records || output->needs_record();
        }

        const bool shown = options.progress == ProgressChoice::always ||
                           (options.progress == ProgressChoice::automatic && standard_error_is_terminal());
        progress.emplace(shown, selection.count());
        FrameReader reader(selection, frames_ahead);
        media::GrayFrame frame;
        // A stop asked for while a frame is in hand takes effect once that frame is written.
        while (!interrupt_requested() && reader.next(frame, interrupt_requested) && !interrupt_requested()) {
            run.process(frame);
            pictures.next_frame();
            FrameRecord record;
            if (records) {
                record = measure_frame(run.engine(), options.mode, frame.index, frame.timestamp);
            }
            FrameResult result{frame.index, records ? &record : nullptr, run, pictures};
            for (const auto& output : outputs) {
                output->write(result);
            }
            ++done;
            progress->update(done);
        }
        if (done == 0 && !interrupt_requested()) {
            throw media::Error(no_frames(options, source->frame_count()));
        }
        for (const auto& output : outputs) {
            output->finish();
        }
        progress->finish(done);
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
