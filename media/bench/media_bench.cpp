// Timings of the media library on full-HD material: decoding videos that ffmpeg makes at start-up
// (lossless gray FFV1, which takes the plain copy path; 4:2:0 FFV1 and H.264, which go through
// swscale's range expansion), colour-coding a flow field and writing it as PNG.
#include "dravix/media/flow_colour.h"
#include "dravix/media/png_writer.h"
#include "dravix/media/sources.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves declaring environ to the program. Inside the unnamed namespace below, the same line
// would declare a different variable, not the C library's.
extern char** environ;

namespace {

// These two size the flow field and its picture; video() repeats the size as text in its source
// filter, so a new size goes into both.
constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frames = 30;

// A scratch folder for the whole run, removed at exit.
const std::filesystem::path& scratch() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dravix-media-bench-XXXXXX").string();
        // mkdtemp fills in the six X's in place, so pattern holds the real folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return path;
}

// Makes (once) a 30-frame full-HD video of ffmpeg's moving test pattern with the given codec options.
std::filesystem::path video(const std::string& name, const std::vector<std::string>& codec) {
    // The name alone decides whether a file is reused, so each set of codec options needs its own;
    // the extension also selects ffmpeg's container.
    const auto path = scratch() / name;
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::vector<std::string> args = {DRAVIX_FFMPEG,
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=1920x1080:rate=30",
                                     "-frames:v",
                                     std::to_string(frames)};
    // ffmpeg applies options to the next file named, so the codec options must follow the input
    // and precede the output path.
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path.string());
    // The pointers lead into the strings of args, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    // posix_spawn does not search PATH, so DRAVIX_FFMPEG has to be a path. The tests run in order:
    // there is a child to wait for only after a successful spawn, and an exit code only after a
    // normal exit. An empty path reports failure to decode().
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    return path;
}

void decode(benchmark::State& state, const std::string& name, const std::vector<std::string>& codec) {
    if (std::string(DRAVIX_FFMPEG).empty()) {
        state.SkipWithError("the ffmpeg program was not found when the build was configured");
        return;
    }
    const auto path = video(name, codec);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the video");
        return;
    }
    dravix::media::GrayFrame frame;
    std::int64_t decoded = 0;
    for (auto _ : state) {
        // Reopening the file restarts it at the first frame, so opening and closing are part of
        // the time measured.
        const auto source = dravix::media::open_video(path);
        while (source->next(frame)) {
            ++decoded;
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    // Items are frames, not passes over the file: three iterations that each decode 30 frames
    // count as 90.
    state.SetItemsProcessed(decoded);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

void BM_DecodeFfv1Gray(benchmark::State& state) {
    decode(state, "gray.mkv", {"-pix_fmt", "gray", "-c:v", "ffv1", "-level", "3", "-slices", "16"});
}
void BM_DecodeFfv1Yuv420(benchmark::State& state) {
    decode(state, "yuv420.mkv", {"-pix_fmt", "yuv420p", "-c:v", "ffv1", "-level", "3", "-slices", "16"});
}
void BM_DecodeH264(benchmark::State& state) {
    decode(state, "h264.mp4", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-crf", "18"});
}
// Real time, because the default CPU time covers the main thread only and would miss work done in
// decoder threads.
BENCHMARK(BM_DecodeFfv1Gray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFfv1Yuv420)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeH264)->Unit(benchmark::kMillisecond)->UseRealTime();

// A smooth rotating field with some invalid pixels.
struct Field {
    std::vector<float> u;
    std::vector<float> v;
    std::vector<std::uint8_t> valid;
    Field() : u(width * height), v(width * height), valid(width * height) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
                // The vectors turn about pixel (960, 540), where the flow is zero. At x = 960, y =
                // 1040 this gives u = 5, v = 0.
                u[i] = static_cast<float>(y - height / 2) / 100.0f;
                v[i] = static_cast<float>(width / 2 - x) / 100.0f;
                // Pixels 17 apart along a row are invalid, such as x = 0, 17 and 34 in row 0, so
                // invalid ones never adjoin in a row.
                valid[i] = (x + y) % 17 != 0;
            }
        }
    }
};

void BM_ColourCodeFlow(benchmark::State& state) {
    const Field field;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (auto _ : state) {
        // Finding the radius is timed together with the coding that uses it.
        const float radius = dravix::media::robust_max_radius(
            field.u.data(), field.v.data(), field.valid.data(), width, height);
        dravix::media::colour_code_flow(
            field.u.data(), field.v.data(), field.valid.data(), width, height, radius, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColourCodeFlow)->Unit(benchmark::kMillisecond);

void BM_WriteColourPng(benchmark::State& state) {
    const Field field;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // Coded once, before the loop, so that only the PNG writing is timed. Near the corners the
    // flow reaches about 11, past the fixed radius of 10, so the picture includes vectors beyond
    // the rim.
    dravix::media::colour_code_flow(
        field.u.data(), field.v.data(), field.valid.data(), width, height, 10.0f, rgb.data());
    const auto path = scratch() / "flow.png";
    for (auto _ : state) {
        dravix::media::write_png(path, width, height, 3, rgb.data(), width * 3);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteColourPng)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
