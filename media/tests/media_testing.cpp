/*
 * Gives the media tests child processes, scratch folders, small file helpers, a synthetic picture
 * and damaged video files. Both ways of running a program go through spawn and wait_for: run
 * collects the whole output before it waits, while Child keeps the pid and pipe until wait or its
 * destructor. Damaged videos are made in two steps: damaged_videos reads a table and keeps the
 * rows this ffmpeg can encode, then make_damaged_video encodes one row and spoils a copy of its
 * bytes.
 */
#include "media_testing.h"

#include "dravix/media/sources.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace dravix::media::testing {
namespace {

// The pointers borrow from argv, which must outlive them unchanged.
std::vector<char*> argv_of(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    // posix_spawn finds the end of the list by this null.
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `argv` with stdin from /dev/null and stdout (and stderr too, when `with_stderr`) into a new
// pipe; returns the pid and our reading end.
std::pair<int, int> spawn(const std::vector<std::string>& argv, bool with_stderr) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2 makes
    // lack the flag, so its stdout stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (with_stderr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    }
    pid_t pid = -1;
    std::vector<char*> args = argv_of(argv);
    // argv[0] is used as a path, with no search of PATH. Failure comes back as the return value,
    // not through errno.
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    // Our copy of the writing end has to go too, or a reader would never see the end of the
    // output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // The caller now has to close the descriptor and wait for the pid.
    return {pid, pipe_fds[0]};
}

// Gives the exit code, or -1 when the child was ended by a signal or cannot be waited for.
int wait_for(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// FFmpeg's warnings and errors stay in the tests' output; its information lines (an encoder's
// statistics) do not.
const bool quieter = [] {
    // Runs while the constant is initialised, so no test has to make the call.
    show_ffmpeg_messages(true);
    return true;
}();

} // namespace

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dravix-media-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overloads report failure without throwing, which in a destructor would end
    // the program.
    std::error_code ignored;
    // A test may have made the folder read-only.
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult run(const std::vector<std::string>& argv) {
    CommandResult result;
    const auto [pid, fd] = spawn(argv, true);
    char buffer[4096];
    // Drains the pipe before waiting: a child that fills the pipe would block on its write, and
    // waiting first would then hang both sides.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    result.status = wait_for(pid);
    return result;
}

Child::Child(const std::vector<std::string>& argv) {
    const auto [pid, fd] = spawn(argv, false);
    pid_ = pid;
    fd_ = fd;
}

// Blocks until the child has ended, unless wait was called before.
Child::~Child() {
    wait();
}

// Closing the reading end first keeps a child from blocking for good on a full pipe: its next
// write fails instead. A second call finds pid_ at -1 and returns -1.
int Child::wait() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pid_ < 0) {
        return -1;
    }
    const int status = wait_for(pid_);
    pid_ = -1;
    return status;
}

std::string ffmpeg_program() {
    return DRAVIX_FFMPEG;
}
std::string convert_program() {
    return DRAVIX_CONVERT;
}

CommandResult run_ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        ffmpeg_program(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well, since that already leaves the stream in a failed state.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A ramp along x, shifted by frame, plus a weaker one along y, wrapping at 256. At 256x64, pixel
// (100, 32) is 100 + 32 = 132 in frame 0, and 332 % 256 = 76 in frame 200. The black and white
// corner squares stay put in every frame.
std::vector<std::uint8_t> test_picture(std::int32_t width, std::int32_t height, std::int32_t frame) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const std::int32_t square = std::max(1, std::min(width, height) / 4);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            int value = ((x + frame) * 255 / std::max(1, width - 1) + y * 64 / std::max(1, height)) % 256;
            if (x < square && y < square) {
                value = 0;
            } else if (x >= width - square && y >= height - square) {
                value = 255;
            }
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(value);
        }
    }
    return pixels;
}

} // namespace dravix::media::testing

namespace dravix::media::testing {

// Without an ffmpeg program the table is empty. A row reads: name, extension, damage, percent,
// then encoder options.
std::vector<DamagedVideo> damaged_videos() {
    std::vector<DamagedVideo> table;
    if (ffmpeg_program().empty()) {
        return table;
    }
    const std::string encoders = run({ffmpeg_program(), "-hide_banner", "-encoders"}).output;
    std::ifstream in(DRAVIX_DAMAGED_VIDEOS);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + DRAVIX_DAMAGED_VIDEOS);
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        DamagedVideo video;
        // Rows lacking any of the first four fields are skipped without an error.
        if (line.empty() || line[0] == '#' ||
            !(words >> video.name >> video.extension >> video.damage >> video.percent)) {
            continue;
        }
        bool known = true;
        for (std::string word; words >> word;) {
            // The word is appended only after the test, so back() is still the word before it. The
            // spaces around the name stop a longer encoder name from matching. A row without -c:v
            // is kept.
            if (!video.options.empty() && video.options.back() == "-c:v") {
                known = encoders.find(" " + word + " ") != std::string::npos;
            }
            video.options.push_back(word);
        }
        if (known) {
            table.push_back(std::move(video));
        }
    }
    return table;
}

std::pair<std::filesystem::path, std::filesystem::path>
make_damaged_video(const DamagedVideo& video, const std::filesystem::path& folder) {
    const auto intact = folder / (video.name + "-intact." + video.extension);
    const auto damaged = folder / (video.name + "." + video.extension);
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + std::to_string(damaged_video_width) + "x" +
                                         std::to_string(damaged_video_height) + ":rate=25",
                                     "-frames:v",
                                     std::to_string(damaged_video_frames),
                                     "-pix_fmt",
                                     "yuv420p"};
    // Placed after the input, the row's options apply to the output file.
    args.insert(args.end(), video.options.begin(), video.options.end());
    args.push_back(intact.string());
    const CommandResult made = run_ffmpeg(args);
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg could not make " + intact.string() + ": " + made.output);
    }
    auto bytes = read_file(intact);
    // Rounds down: 40 % of 12345 bytes is offset 4938.
    const std::size_t at = bytes.size() * static_cast<std::size_t>(video.percent) / 100;
    if (video.damage == "cut") {
        bytes.resize(at);
    } else if (video.damage == "element") {
        const std::uint8_t cluster[] = {0x1F, 0x43, 0xB6, 0x75};
        const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.end(),
                                       std::begin(cluster),
                                       std::end(cluster));
        // Needs the four-byte mark and the eight bytes after it, which the loop below changes; a
        // failed search leaves 0 bytes and ends here too.
        if (bytes.end() - found < 12) {
            throw std::runtime_error(damaged.string() + ": no cluster after " +
                                     std::to_string(video.percent) + "%");
        }
        for (auto i = found + 4; i < found + 12; ++i) {
            *i = static_cast<std::uint8_t>(*i ^ 0xFF);
        }
    } else {
        // Any other damage word spoils up to 32 bytes in place and keeps the file's length. The
        // mask is not zero, so each byte touched does change.
        for (std::size_t i = at; i < at + 32 && i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ 0x5A);
        }
    }
    write_file(damaged, bytes);
    return {intact, damaged};
}

} // namespace dravix::media::testing
