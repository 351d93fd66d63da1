// An IEnumConnectionPoints over no connection points. Each live enumerator holds a module lock.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace dravix {

// A new enumerator with one reference; E_OUTOFMEMORY when it cannot be allocated. `enumerator` is
// valid; it receives null on failure.
HRESULT create_empty_connection_point_enumerator(IEnumConnectionPoints** enumerator);

} // namespace dravix
