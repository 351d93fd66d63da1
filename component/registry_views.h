// The two registry views of 64-bit Windows, as the classes root shows them. Directly under
// HKEY_CLASSES_ROOT (and HKCU\Software\Classes) the CLSID and Interface keys exist once per view; every
// other key, the ProgIDs and TypeLib among them, is one key that both views share. Also the two key
// helpers of registration: whether a key exists, and a GUID as a key name.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace dravix {

// The view this module does not use: KEY_WOW64_32KEY in a 64-bit module, KEY_WOW64_64KEY in a 32-bit
// one. On 32-bit Windows the flag is ignored, and it names the module's own, only view.
REGSAM other_registry_view();

// "win64" in a 64-bit module, "win32" in a 32-bit one (the type library's SYSKIND), and the other.
const wchar_t* own_syskind_name();
const wchar_t* other_syskind_name();

// True for a key directly under a classes root that both views share.
bool is_shared_between_views(std::wstring_view top_level_name);

// Whether the key `path` under `root` exists, in the view `view` (0: the module's own).
bool key_exists(HKEY root, const std::wstring& path, REGSAM view = 0);

// Whether the key `path` under `root` exists in the other view.
inline bool exists_in_other_view(HKEY root, const std::wstring& path) {
    return key_exists(root, path, other_registry_view());
}

// A GUID as registry keys name it: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
std::wstring guid_text(REFGUID guid);

} // namespace dravix
