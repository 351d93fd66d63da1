// The temporaries every writer has open at a moment (OutputFile's ".<name>.<tag>.part" files), listed
// where a signal handler can reach them: a process ended by a second Ctrl-C removes them first.
#pragma once

#include <string>

namespace dravix::media::detail {

// Lists `path`; returns its slot, or -1 when the list is full (the file is then only removed the
// ordinary way).
int list_temporary(const std::string& path) noexcept;
// Takes the slot off the list (before the file is renamed or removed).
void unlist_temporary(int slot) noexcept;
// Removes every listed file. Async-signal-safe: for a handler about to end the process.
void remove_listed_temporaries() noexcept;

} // namespace dravix::media::detail
