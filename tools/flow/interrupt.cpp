#include "interrupt.h"

#include "temporary_files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <csignal>
#include <cstring>

namespace dravix::flow {
namespace {

// Lock-free, so that the handler may set it (a plain sig_atomic_t is not enough for the reading
// thread, which is not the one the signal interrupts).
std::atomic<int> received{0};
std::atomic<bool> opening{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// What the handler may call: write(2), unlink(2), signal, raise.
[[noreturn]] void end_now(int signal_number) {
    if (opening.load()) {
        // Nothing is written yet: the usual line and status, as for a stop after 0 frames.
#ifndef _WIN32
        static const char said[] = "dravix-flow: interrupted while opening the input\n";
        const ssize_t ignored = ::write(2, said, sizeof said - 1);
        static_cast<void>(ignored);
#endif
        std::_Exit(128 + signal_number);
    }
    media::detail::remove_listed_temporaries();
    std::signal(signal_number, SIG_DFL);
#ifndef _WIN32
    // The handler runs with its signal blocked: unblocked, it ends the process as its default does.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
#endif
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

extern "C" void on_interrupt(int signal_number) {
    if (opening.load() || received.load() != 0) {
        end_now(signal_number);
    }
    received.store(signal_number);
#ifdef _WIN32
    // The C runtime resets the handler before it runs: the second signal comes here again.
    std::signal(signal_number, on_interrupt);
#endif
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
    // Reads in progress go on: a source is stopped between frames, never inside one.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal too: its default action would leave the writers' temporaries behind.
    sigaction(SIGHUP, &action, nullptr);
    // A closed pipe on standard output is a failed write (EPIPE), reported like any other, not a
    // silent death.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool interrupt_requested() {
    return received.load() != 0;
}

int interrupt_exit_status() {
    return 128 + received.load();
}

OpeningInput::OpeningInput() {
    opening.store(true);
    if (received.load() != 0) {
        end_now(received.load());
    }
}

OpeningInput::~OpeningInput() {
    opening.store(false);
}

} // namespace dravix::flow
