#include "temporary_files.h"

#ifdef _WIN32
#include <cstdio>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>

namespace dravix::media::detail {
namespace {

// Fixed storage, so that the handler neither allocates nor follows a pointer another thread frees.
// A few temporaries are open at once (one per output thread, and the video).
constexpr int slot_count = 64;
constexpr std::size_t name_size = 4096;

enum SlotState : int { free_slot = 0, filling = 1, listed = 2 };

std::atomic<int> states[slot_count];
char names[slot_count][name_size];
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

int list_temporary(const std::string& path) noexcept {
    if (path.size() >= name_size) {
        return -1;
    }
    for (int slot = 0; slot < slot_count; ++slot) {
        int expected = free_slot;
        if (states[slot].compare_exchange_strong(expected, filling)) {
            std::memcpy(names[slot], path.c_str(), path.size() + 1);
            states[slot].store(listed);
            return slot;
        }
    }
    return -1;
}

void unlist_temporary(int slot) noexcept {
    if (slot >= 0 && slot < slot_count) {
        states[slot].store(free_slot);
    }
}

void remove_listed_temporaries() noexcept {
    for (int slot = 0; slot < slot_count; ++slot) {
        if (states[slot].load() == listed) {
#ifdef _WIN32
            std::remove(names[slot]);
#else
            ::unlink(names[slot]);
#endif
        }
    }
}

} // namespace dravix::media::detail
