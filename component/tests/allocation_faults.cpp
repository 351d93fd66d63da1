// The fault-injection side of allocation_seam.h, compiled into the test build of the module
// (Dravix_faults.dll) only: a countdown per kind of allocation, which the fault tests set through
// the build's one extra export. Once a countdown reaches zero, that allocation and every later one
// of its kind fail, until the countdown is set again.
#include "allocation_seam.h"

#include <atomic>

namespace dravix {

namespace {

// Allocations that still succeed; negative: all of them.
std::atomic<LONG> arrays_left{-1};
std::atomic<LONG> strings_left{-1};

bool fails(std::atomic<LONG>& left) {
    LONG current = left.load();
    while (current > 0) {
        if (left.compare_exchange_weak(current, current - 1)) {
            return false;
        }
    }
    return current == 0;
}

} // namespace

SAFEARRAY* new_array(VARTYPE element_type, UINT dimensions, SAFEARRAYBOUND* bounds) {
    return fails(arrays_left) ? nullptr : SafeArrayCreate(element_type, dimensions, bounds);
}

BSTR new_string(const OLECHAR* text, UINT length) {
    return fails(strings_left) ? nullptr : SysAllocStringLen(text, length);
}

} // namespace dravix

// How many result arrays and strings the module still makes before they fail; negative: no failure.
extern "C" void WINAPI DravixFailAllocations(LONG arrays, LONG strings) {
    dravix::arrays_left.store(arrays);
    dravix::strings_left.store(strings);
}
