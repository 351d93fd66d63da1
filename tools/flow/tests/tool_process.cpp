/*
 * Starts the tool as a child process and gives back its output and exit code. The run_tool
 * functions run it to its end, over pipes that pump serves or over a pseudo-terminal, while
 * RunningTool leaves it running so that a test can feed it, signal it and then wait. In each case
 * the parent closes or never holds the child's ends, since end of file on a pipe comes only when
 * the last writer has closed it. Each child is also reaped with waitpid, which supplies the
 * status.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace dravix::flow::testing {
namespace {

// A tool that exits early must not take the test down with SIGPIPE as it is fed.
const bool pipe_signal_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// The pointers lead into the strings of `argv`, which must therefore outlive the call that uses
// them and stay unchanged. The closing null is how exec and posix_spawn find the end of the list.
std::vector<char*> argv_of(std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {tool_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A tool killed by a signal gives -1, which no normal exit can, since exit codes run from 0 to
// 255. A tool that catches SIGINT and exits with 130 therefore differs from one that SIGINT
// killed.
int exit_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int wait_for(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return exit_status(status);
}

void make_pipe(int fds[2]) {
    // Close-on-exec keeps the parent's ends out of the child; with a copy of its own input's write
    // end it would never see end of file. The dup2 actions make copies without the flag, so 0, 1
    // and 2 stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

// Reads both pipes to their ends (as the child writes them, so that neither fills up), and writes
// `input` into the third when it is open.
void pump(int out,
          int err,
          int in,
          const std::vector<std::uint8_t>& input,
          std::string& out_text,
          std::string& err_text) {
    std::size_t fed = 0;
    // Closing at once gives the child an immediate end of file.
    if (in >= 0 && input.empty()) {
        ::close(in);
        in = -1;
    }
    while (out >= 0 || err >= 0) {
        // poll skips entries with a negative descriptor, so a closed pipe can keep its place in
        // the array.
        pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char buffer[65536];
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? out : err;
            // A hang-up can arrive with data still in the pipe, so it leads to a read as well; the
            // descriptor is closed only when read returns 0 or fails.
            if (fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got > 0) {
                    (k == 0 ? out_text : err_text).append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put =
                ::write(in, input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
            if (put > 0) {
                fed += static_cast<std::size_t>(put);
            }
            // Once everything is written, closing tells the child that its input has ended. A
            // failed write, as when the child has closed its input, drops the rest.
            if (put < 0 || fed == input.size()) {
                ::close(in);
                in = -1;
            }
        }
    }
    // Both outputs can end before the input is used up.
    if (in >= 0) {
        ::close(in);
    }
}

ToolResult spawn_and_collect(const std::vector<std::string>& args, const std::vector<std::uint8_t>* input) {
    int out[2];
    int err[2];
    int in[2] = {-1, -1};
    make_pipe(out);
    make_pipe(err);
    if (input != nullptr) {
        make_pipe(in);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        // Without input the tool reads an immediate end of file and cannot take anything from the
        // test's own standard input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = command(args);
    std::vector<char*> pointers = argv_of(argv);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    // After this the parent closes its copies of the child's ends; while it held out[1] or err[1],
    // pump would wait for an end of file that never comes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (input != nullptr) {
        ::close(in[0]);
    }
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    ToolResult result;
    static const std::vector<std::uint8_t> nothing;
    // The pipes are drained before the wait: a child blocked on a full pipe would not exit, and
    // waiting first would hang.
    pump(out[0], err[0], in[1], input != nullptr ? *input : nothing, result.out, result.err);
    result.status = wait_for(pid);
    return result;
}

} // namespace

std::string tool_program() {
    return DRAVIX_FLOW_PROGRAM;
}

ToolResult run_tool(const std::vector<std::string>& args) {
    return spawn_and_collect(args, nullptr);
}

ToolResult run_tool_with_input(const std::vector<std::string>& args, const std::vector<std::uint8_t>& input) {
    return spawn_and_collect(args, &input);
}

// Standard output and standard error share the one terminal, so all text lands in `err` in the
// order written, and `out` stays empty.
ToolResult run_tool_on_terminal(const std::vector<std::string>& args) {
    int terminal = -1;
    // forkpty: the child gets the terminal as its controlling terminal and on 0, 1 and 2.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        std::vector<std::string> argv = command(args);
        std::vector<char*> pointers = argv_of(argv);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ToolResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break; // EIO: the child closed its side
        }
    }
    ::close(terminal);
    result.status = wait_for(pid);
    return result;
}

// Standard output is discarded and standard error goes to a pipe that is read only in wait. The
// write end of the input stays open until the destructor, so the tool sees no end of file while a
// test is at work.
RunningTool::RunningTool(const std::vector<std::string>& args) {
    int in[2];
    int err[2];
    make_pipe(in);
    make_pipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = command(args);
    std::vector<char*> pointers = argv_of(argv);
    const int spawned = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(err[1]);
    input_ = in[1];
    error_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

RunningTool::~RunningTool() {
    // pid_ is positive only while the child is unreaped. The guard matters because kill with -1
    // would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait_for(pid_);
    }
    if (input_ >= 0) {
        ::close(input_);
    }
    if (error_ >= 0) {
        ::close(error_);
    }
}

// A write may take only part of the bytes, so the loop goes on from `done`; it blocks while the
// pipe is full. False means the tool no longer reads, and some bytes may already have gone
// through.
bool RunningTool::feed(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Belongs before a wait that succeeds, because that one gives up pid_.
void RunningTool::signal(int number) {
    ::kill(pid_, number);
}

// Asks every 10 ms without blocking, so that a tool that hangs fails the test instead of stalling
// it. The result is -1 after the deadline and also when a signal killed the tool.
int RunningTool::wait(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done != pid_) {
        return -1; // the destructor kills it
    }
    // The child is reaped and its number may be reused, so the destructor must not touch it.
    pid_ = -1;
    char buffer[4096];
    ssize_t got = 0;
    // With the child gone and the parent's copy of the write end closed, this reads what is left
    // and then meets end of file.
    while ((got = ::read(error_, buffer, sizeof buffer)) > 0) {
        err_.append(buffer, static_cast<std::size_t>(got));
    }
    return exit_status(status);
}

} // namespace dravix::flow::testing
