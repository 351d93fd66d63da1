// The wait for one key press at the end of a run, which keeps the thread's windows painted meanwhile:
// window messages are pumped while standard input is polled.
//
// - Standard input is a console: one key press ends the wait (a lone Shift, Ctrl, Alt, Windows or lock
//   key does not count); it is not echoed. A key pressed in one of the thread's windows counts too.
// - Standard input is a pipe: one byte ends the wait, and so does the end of the input. Scripts can
//   thus drive a run with `echo | seqrun`.
// - Standard input is a file or another device: one byte is read; the end of the file ends the wait.
// - There is no standard input: the wait ends at once, as there is no way to press a key.
//
// The byte of a pipe, file or device is read by a second thread that does nothing else and never enters
// COM, because such a pipe cannot be polled on every system; the calling thread pumps messages meanwhile.
#pragma once

namespace dravix::driver {

void wait_for_key();

} // namespace dravix::driver
