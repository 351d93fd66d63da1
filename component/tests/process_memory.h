// The process's memory, sampled for the soak and fault tests: the bytes in use in every heap of the
// process (a walk of each heap's busy blocks) and its committed private memory (a walk of the
// address space).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace dravix::test {

struct MemorySample {
    std::size_t heap_bytes = 0;
    std::size_t committed_bytes = 0;
};

MemorySample sample_memory();

// The committed private memory alone.
std::size_t committed_private_bytes();

// "heap 1.23 MiB, committed 45.6 MiB".
std::string memory_text(const MemorySample& sample);

} // namespace dravix::test
