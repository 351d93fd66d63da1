// The command line of dravix-flow: what it reads, how the engine is set, which frames it takes and
// what it writes. The options are one table (options.cpp) that both the parser and --help read.
#pragma once

#include <dravix/modes.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravix::flow {

// Exit statuses: as a shell expects them (130 is 128 + SIGINT).
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_interrupted = 130;

enum class ProgressChoice { automatic, always, never };

enum class ImageFormat { png, bmp };

// Which flow the pictures, .flo files and video show: the engine's normal flow, or the dense 2-D flow
// (dravix/dense_flow.h) from the frame taken before, which also adds its columns to the records.
enum class FlowChoice { normal, dense };

struct FrameSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Options {
    // One video file, one or more image files, a numbered pattern, or "-" (or a file) of raw frames.
    std::vector<std::string> inputs;
    std::optional<FrameSize> raw_size;

    ComputationMode mode = ComputationMode::all;
    // The batch filter, unlike the engine's default: it measures the motion without bias (README's
    // accuracy table), which is what footage is measured for.
    TemporalFilter filter = TemporalFilter::batch;
    // The engine's own defaults (engine_defaults()).
    float minvalidtimederiv = 0.0f;
    float minvalidgrad = 0.0f;
    float minvalidflowmag = 0.0f;
    float timesmoothdecay = 0.0f;
    // A picture whose non-zero pixels are the region the statistics cover; empty: the whole frame.
    std::string mask;

    std::int64_t start = 0;
    std::optional<std::int64_t> frames;
    std::int64_t step = 1;

    // Empty: not asked for. "-" for a record file is standard output.
    std::string csv;
    std::string jsonl;
    std::string images;
    ImageFormat image_format;
    std::string flo;
    std::string video;
    FlowChoice flow = FlowChoice::normal;
    // The flow drawn at full colour and as white magnitude; per frame when not given.
    std::optional<float> max_flow;
    // Threads that write pictures, .flo files and the video.
    std::int64_t threads = 4;

    ProgressChoice progress = ProgressChoice::automatic;
    bool help = false;
    bool version = false;

    Options();
};

// A command line that cannot be followed; the message names the option (or the argument) at fault.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Parses the arguments after the program's name. Throws UsageError. With --help or --version the
// other checks are skipped.
Options parse_options(const std::vector<std::string>& args);

// What --help prints: every option with its default.
std::string help_text();

} // namespace dravix::flow
