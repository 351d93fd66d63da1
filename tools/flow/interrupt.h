// Ctrl-C: the first SIGINT (or SIGTERM, or SIGHUP) asks the run to stop after the frame in hand, so that
// every output is completed; a second one ends the process at once, as the default action does, after
// removing the writers' temporaries. While the input is being opened (an open of a FIFO with no writer
// blocks, and nothing is written yet) the first one ends the process.
#pragma once

namespace dravix::flow {

void watch_for_interrupts();

// Whether a stop was asked for.
bool interrupt_requested();

// The exit status of a run stopped so: 128 + the signal's number (130 for SIGINT).
int interrupt_exit_status();

// Marks the time the input is opened: a signal then ends the process.
class OpeningInput {
  public:
    OpeningInput();
    ~OpeningInput();
    OpeningInput(const OpeningInput&) = delete;
    OpeningInput& operator=(const OpeningInput&) = delete;
};

} // namespace dravix::flow
