// dravix-flow's throughput on full-HD footage: a lossless FFV1 video of 300 frames of the sample scene
// turning (made once by ffmpeg and kept for later runs), read by decoding alone, by decoding and the
// engine, by decoding, the engine and the statistics the CSV holds, and by the tool itself with each
// of its outputs. Every iteration is one pass over the whole video; frames/s is the figure.
//
// DRAVIX_FLOW_BENCH_VIDEO names the video (default: dravix-flow-bench-1080p.mkv in the temporary
// folder); the tool writes its outputs under a scratch folder that is removed at the end.
#include "frame_record.h"

#include <dravix/dravix.h>
#include <dravix/media/sources.h>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int frames = 300;

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
           ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::filesystem::path& scratch() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dravix-flow-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return path;
}

// The video, made on first use: the sample scene enlarged to 2400 x 1800 and turning by 0.002 radian
// a frame about the centre of a 1920 x 1080 view, gray FFV1.
const std::filesystem::path& video() {
    static const std::filesystem::path path = []() -> std::filesystem::path {
        const char* named = std::getenv("DRAVIX_FLOW_BENCH_VIDEO");
        const std::filesystem::path file =
            named != nullptr ? named : std::filesystem::temp_directory_path() / "dravix-flow-bench-1080p.mkv";
        if (std::filesystem::exists(file)) {
            return file;
        }
        const std::string part = file.string() + ".part.mkv";
        if (!run({DRAVIX_FFMPEG,
                  "-nostdin",
                  "-loglevel",
                  "error",
                  "-y",
                  "-loop",
                  "1",
                  "-i",
                  DRAVIX_SAMPLE_BITMAP,
                  "-vf",
                  "scale=2400:1800,rotate=a=0.002*n:ow=1920:oh=1080:c=gray",
                  "-frames:v",
                  std::to_string(frames),
                  "-pix_fmt",
                  "gray",
                  "-c:v",
                  "ffv1",
                  "-level",
                  "3",
                  "-slices",
                  "16",
                  part})) {
            return {};
        }
        std::filesystem::rename(part, file);
        return file;
    }();
    return path;
}

void count_frames(benchmark::State& state, std::int64_t decoded) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

bool have_video(benchmark::State& state) {
    if (video().empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return false;
    }
    return true;
}

enum class Work { decode, engine, statistics };

void BM_Read(benchmark::State& state, Work work) {
    if (!have_video(state)) {
        return;
    }
    std::int64_t decoded = 0;
    for (auto _ : state) {
        const auto source = dravix::media::open_video(video());
        dravix::FlowEngine engine;
        if (work != Work::decode) {
            engine.configure(source->width(), source->height());
        }
        dravix::media::GrayFrame frame;
        while (source->next(frame)) {
            if (work != Work::decode) {
                engine.process_frame(
                    dravix::describe_frame(frame.width, frame.height, frame.width, frame.pixels.data()));
            }
            if (work == Work::statistics) {
                benchmark::DoNotOptimize(dravix::flow::measure_frame(
                    engine, dravix::ComputationMode::all, frame.index, frame.timestamp, frame.index));
            }
            ++decoded;
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    count_frames(state, decoded);
}

void BM_Tool(benchmark::State& state, std::vector<std::string> outputs) {
    if (!have_video(state)) {
        return;
    }
    // The filter of the in-loop cases (the engine's default), not the tool's.
    std::vector<std::string> args = {
        DRAVIX_FLOW_PROGRAM, video().string(), "--quiet", "--temporal", "recursive"};
    for (const std::string& output : outputs) {
        args.push_back(output);
        if (output == "--csv" || output == "--jsonl") {
            args.push_back((scratch() / "out.csv").string());
        } else if (output == "--images" || output == "--flo") {
            args.push_back((scratch() / output.substr(2)).string());
        } else if (output == "--video") {
            args.push_back((scratch() / "flow.mp4").string());
        }
    }
    std::int64_t done = 0;
    for (auto _ : state) {
        if (!run(args)) {
            state.SkipWithError("dravix-flow failed");
            return;
        }
        done += frames;
    }
    count_frames(state, done);
}

BENCHMARK_CAPTURE(BM_Read, decode, Work::decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Read, decode_engine, Work::engine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Read, decode_engine_statistics, Work::statistics)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Tool, no_output, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Tool, csv, std::vector<std::string>{"--csv"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Tool, images, std::vector<std::string>{"--images"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Tool, flo, std::vector<std::string>{"--flo"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Tool, video, std::vector<std::string>{"--video"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
