// Helpers of the media tests: scratch folders, real programs (ffmpeg, ImageMagick's convert) run
// without a shell, files as bytes, and gray test pictures.
#pragma once

#include "dravix/media/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dravix::media::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the entries in the folder, sorted (to see that nothing was left behind).
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

struct CommandResult {
    int status = -1;    // the exit status, or -1 when the program did not exit normally
    std::string output; // standard output and standard error together
};

// Runs a program with its arguments (argv[0] is the program's path), standard input from /dev/null.
CommandResult run(const std::vector<std::string>& argv);

// A running program whose standard output is a pipe we read.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int output_fd() const { return fd_; }
    // Closes our end and waits; the exit status, or -1.
    int wait();

  private:
    int pid_ = -1;
    int fd_ = -1;
};

// The programs, as found when the build was configured; empty when missing.
std::string ffmpeg_program();
std::string convert_program();

// ffmpeg with the arguments the tests always want (no stdin, errors only, overwrite), then `args`.
CommandResult run_ffmpeg(const std::vector<std::string>& args);

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// A gray picture that differs in every frame and uses the whole range 0..255: a diagonal ramp
// moved by `frame` pixels, with a black and a white square.
std::vector<std::uint8_t> test_picture(std::int32_t width, std::int32_t height, std::int32_t frame);

// One line of damaged_videos.txt: a video made by ffmpeg, then cut short or with bytes turned.
struct DamagedVideo {
    std::string name;
    std::string extension;
    std::string damage; // "cut", "flip" or "element"
    int percent = 0;
    std::vector<std::string> options; // ffmpeg's, for the video stream
};
// The frames every damaged video is made from, and their size.
constexpr int damaged_video_frames = 40;
constexpr int damaged_video_width = 96;
constexpr int damaged_video_height = 64;

// The table, for the codecs this ffmpeg can write (a line whose encoder is missing is left out).
std::vector<DamagedVideo> damaged_videos();

// Makes the video undamaged (`folder`/name-intact.extension) and damaged (name.extension); returns
// the two paths, intact first.
std::pair<std::filesystem::path, std::filesystem::path>
make_damaged_video(const DamagedVideo& video, const std::filesystem::path& folder);

// Runs `action` and returns the message of the dravix::media::Error it throws; fails the test (and
// returns "") when it throws nothing or something else.
template <typename Action>
std::string error_of(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw another exception: " << e.what();
        return "";
    }
    ADD_FAILURE() << "threw nothing";
    return "";
}

} // namespace dravix::media::testing

// Skips the test when ffmpeg was not found at configuration.
#define DRAVIX_REQUIRE_FFMPEG()                                                                              \
    do {                                                                                                     \
        if (::dravix::media::testing::ffmpeg_program().empty()) {                                            \
            GTEST_SKIP() << "the ffmpeg program was not found when the build was configured";                \
        }                                                                                                    \
    } while (0)
