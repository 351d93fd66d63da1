#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace dravix::flow {
namespace {

// Lock-free, so that the handler may set it (a plain sig_atomic_t is not enough for the reading
// thread, which is not the one the signal interrupts).
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal_number) {
    // The handler is reset to the default action before it runs (SA_RESETHAND; the C runtime on
    // Windows does so by itself), so that a second signal ends the process.
    received.store(signal_number);
}

} // namespace

void watch_for_interrupts() {
#ifdef _WIN32
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
#else
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Reads in progress go on: a source is stopped between frames, never inside one. SA_RESETHAND
    // gives the second signal the default action.
    // SA_RESETHAND is the sign bit in glibc's headers.
    action.sa_flags =
        static_cast<int>(static_cast<unsigned>(SA_RESTART) | static_cast<unsigned>(SA_RESETHAND));
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe on standard output is a failed write (EPIPE), reported like any other, not a
    // silent death.
    signal(SIGPIPE, SIG_IGN);
#endif
}

bool interrupt_requested() {
    return received.load() != 0;
}

int interrupt_exit_status() {
    return 128 + received.load();
}

} // namespace dravix::flow
