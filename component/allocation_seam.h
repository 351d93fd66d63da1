// The component's own allocations of automation memory that a client receives: result arrays and
// strings. They go through these two functions, so that a test build of the module (compiled with
// DRAVIX_FAULT_INJECTION, component/tests/allocation_faults.cpp) can make any one of them fail. In
// the shipped module they are the system's calls and nothing else.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace dravix {

#ifdef DRAVIX_FAULT_INJECTION
SAFEARRAY* new_array(VARTYPE element_type, UINT dimensions, SAFEARRAYBOUND* bounds);
BSTR new_string(const OLECHAR* text, UINT length);
#else
inline SAFEARRAY* new_array(VARTYPE element_type, UINT dimensions, SAFEARRAYBOUND* bounds) {
    return SafeArrayCreate(element_type, dimensions, bounds);
}
inline BSTR new_string(const OLECHAR* text, UINT length) {
    return SysAllocStringLen(text, length);
}
#endif

} // namespace dravix
