// Registration helpers for the object map.
#pragma once

#include <windows.h>

namespace dravix {

// Where a registration goes: the machine's classes (HKEY_CLASSES_ROOT, what regsvr32 writes) or one
// user's (HKCU\Software\Classes, what regsvr32 /n /i:user writes, no administrator rights needed).
struct RegistrationTarget {
    HKEY classes;
    bool per_user;
};

// Runs the registration script in resource REGISTRY `id` for class `clsid` under the target's classes
// key, with %MODULE% (the module's full path), %CLSID% and %LIBID% (braced, upper-case) substituted.
// Unregistration removes the keys shared by both registry views (the ProgIDs) only when the other
// view no longer registers the class.
HRESULT
update_registry_from_resource(const RegistrationTarget& target, UINT id, REFCLSID clsid, bool do_register);

} // namespace dravix
