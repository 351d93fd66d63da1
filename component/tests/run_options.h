// How long the fuzzing, soak and thread programs run: the test command runs them bounded, and
// scripts/stress sets these variables for the long runs. Each program prints what it ran as lines
// "figure: <name> <value>...", which scripts/stress collects into its table.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace dravix::test {

// The variable `name` as a number (decimal, or hexadecimal after 0x), or `fallback` when unset.
inline std::uint64_t option(const char* name, std::uint64_t fallback) {
    char text[64];
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
    if (length == 0 || length >= sizeof text) {
        return fallback;
    }
    return std::strtoull(text, nullptr, 0);
}

// DRAVIX_FUZZ_SEED, or a new seed from the clock; printed by every run so that any run can be repeated.
inline std::uint64_t seed_option() {
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return option("DRAVIX_FUZZ_SEED", now ^ (now >> 29) ^ GetCurrentProcessId());
}

// A point that many seconds from now: the bound of a run that may also stop at a count.
class Deadline {
  public:
    explicit Deadline(std::uint64_t seconds)
        : end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
    bool passed() const { return std::chrono::steady_clock::now() >= end_; }

  private:
    std::chrono::steady_clock::time_point end_;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One line of figures for scripts/stress: "figure: <name> <text>".
inline void print_figure(const char* name, const std::string& text) {
    std::printf("figure: %s %s\n", name, text.c_str());
    std::fflush(stdout);
}

} // namespace dravix::test
