/*
 * Takes two separate measures of the process's memory and formats them as text. sample_memory runs
 * the heap walk first and the address space walk second, so the figures are close in time but not
 * one snapshot. No state is kept between calls.
 */
#include "process_memory.h"

#include <cstdio>
#include <vector>

namespace dravix::test {

namespace {

std::size_t heap_in_use() {
    std::vector<HANDLE> heaps(64);
    DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count > heaps.size()) {
        heaps.resize(count);
        count = GetProcessHeaps(count, heaps.data());
    }
    std::size_t total = 0;
    // The heap count can grow again after the retry, so the vector's size also bounds the loop.
    for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        // HeapWalk starts at the first block only when the entry is zeroed.
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                total += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}

} // namespace

std::size_t committed_private_bytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    // Each step goes to the end of the current region; VirtualQuery fails past the last user
    // address, which ends the loop.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
    }
    return total;
}

MemorySample sample_memory() {
    return {heap_in_use(), committed_private_bytes()};
}

std::string memory_text(const MemorySample& sample) {
    char text[96];
    std::snprintf(text,
                  sizeof text,
                  "heap %.2f MiB, committed %.2f MiB",
                  static_cast<double>(sample.heap_bytes) / (1024.0 * 1024.0),
                  static_cast<double>(sample.committed_bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace dravix::test
