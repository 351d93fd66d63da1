// The registration script (resource REGISTRY 101) as a tree of keys under a classes root (HKCR in the
// script: HKEY_CLASSES_ROOT, or HKCU\Software\Classes for a per-user registration).
//
// The script language is the small subset the module's own script uses, and nothing else is
// accepted:
//
//   HKCR { key... }
//   key   := [NoRemove | ForceRemove] name [= s 'text'] [{ (key | val name = s 'text')... }]
//   name  := a bare word or 'quoted text'   ('' inside quotes stands for one quote)
//
// NoRemove keys survive unregistration (only their subkeys go); ForceRemove keys are deleted with
// all their subkeys before they are written. %NAME% inside a name or text is replaced by the value of
// the substitution NAME; an unknown or unterminated % refuses the script. The text is ASCII.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravix {

struct RegistryValue {
    std::wstring name; // empty: the key's default value
    std::wstring data; // always a string (REG_SZ)
};

struct RegistryKey {
    enum class Removal { normal, never, forced };
    Removal removal = Removal::normal;
    std::wstring name;
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> subkeys;
};

struct ScriptSubstitution {
    std::wstring_view name;
    std::wstring_view value;
};

// HRESULT of a script outside the subset.
inline const HRESULT script_refused = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);

// Parses the whole script before anything is written. Returns S_OK and the keys directly under
// the classes root, or script_refused. May throw std::bad_alloc.
HRESULT parse_registry_script(std::string_view text,
                              std::span<const ScriptSubstitution> substitutions,
                              std::vector<RegistryKey>& keys);

} // namespace dravix
