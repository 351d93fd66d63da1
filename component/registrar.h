// Writes or removes the entries of a registration script under a classes root: HKEY_CLASSES_ROOT for
// the machine, HKCU\Software\Classes for one user.
#pragma once

#include "registry_script.h"

namespace dravix {

// Registration: ForceRemove keys are deleted with their subkeys first, then every key and value is
// written under `root`. Returns the first failure. Unregistration: every key without NoRemove is
// deleted with all its subkeys; NoRemove keys stay and only their listed subkeys go. Failures are
// ignored.
HRESULT apply_registry_script(HKEY root, const std::vector<RegistryKey>& keys, bool do_register);

// Loads the script from resource `id` of type "REGISTRY" in `module` and parses it whole into `keys`.
// May throw std::bad_alloc.
HRESULT load_registry_resource(HMODULE module,
                               UINT id,
                               std::span<const ScriptSubstitution> substitutions,
                               std::vector<RegistryKey>& keys);

} // namespace dravix
