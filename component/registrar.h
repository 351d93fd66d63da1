// Writes or removes the entries of a registration script under HKEY_CLASSES_ROOT.
#pragma once

#include "registry_script.h"

namespace dravix {

// Registration: ForceRemove keys are deleted with their subkeys first, then every key and value is
// written. Returns the first failure. Unregistration: every key without NoRemove is deleted with all
// its subkeys; NoRemove keys stay and only their listed subkeys go. Failures are ignored.
HRESULT apply_registry_script(const std::vector<RegistryKey>& keys, bool do_register);

// Loads the script from resource `id` of type "REGISTRY" in `module`, parses it whole and applies it.
// May throw std::bad_alloc.
HRESULT run_registry_resource(HMODULE module,
                              UINT id,
                              std::span<const ScriptSubstitution> substitutions,
                              bool do_register);

} // namespace dravix
