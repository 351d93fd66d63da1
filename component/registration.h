// Registration helpers for the object map.
#pragma once

#include <windows.h>

namespace dravix {

// Runs the registration script in resource REGISTRY `id` for class `clsid`, with %MODULE% (the
// module's full path), %CLSID% and %LIBID% (braced, upper-case) substituted.
HRESULT update_registry_from_resource(UINT id, REFCLSID clsid, bool do_register);

} // namespace dravix
