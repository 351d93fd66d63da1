// Running dravix-flow as its users do: a real child process with its arguments, standard output and
// standard error apart, standard input from /dev/null, a pipe we write, or a pseudo-terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dravix::flow::testing {

// The program under test, as the build wrote it.
std::string tool_program();

struct ToolResult {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out; // standard output
    std::string err; // standard error
};

// Runs the tool with `args` and standard input from /dev/null, or fed `input` through a pipe.
ToolResult run_tool(const std::vector<std::string>& args);
ToolResult run_tool_with_input(const std::vector<std::string>& args, const std::vector<std::uint8_t>& input);

// Runs the tool with its standard error (and input and output) on a pseudo-terminal; returns what the
// terminal received and the exit status.
ToolResult run_tool_on_terminal(const std::vector<std::string>& args);

// The tool running with a pipe on its standard input that the test writes as it likes.
class RunningTool {
  public:
    explicit RunningTool(const std::vector<std::string>& args);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // Writes all of `bytes` into the tool's standard input; false when the pipe is closed.
    bool feed(const std::vector<std::uint8_t>& bytes);
    void signal(int number);
    // Waits at most `seconds` for the exit (then kills it); the exit status, or -1.
    int wait(double seconds);
    // What the tool wrote on standard error so far (read once it has exited).
    const std::string& err() const { return err_; }

  private:
    int pid_ = -1;
    int input_ = -1;
    int error_ = -1;
    std::string err_;
};

} // namespace dravix::flow::testing
