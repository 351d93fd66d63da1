// The registry keys that register a type library, built from the library itself: what RegisterTypeLib
// writes, for the places where the module writes them on its own (per-user registration on a platform
// whose RegisterTypeLibForUser writes machine-wide, and a registry view that another bitness still
// needs after UnRegisterTypeLib).
#pragma once

#include "registry_script.h"

#include <oleauto.h>

namespace dravix {

struct TypeLibraryKeys {
    std::wstring libid;   // braced, upper case
    std::wstring version; // "major.minor", in hexadecimal as the registry spells it
    std::wstring lcid;    // hexadecimal, no leading zeros
    // The key <version> under TypeLib\{LIBID}: the library's description, FLAGS, HELPDIR and
    // <lcid>\<syskind> = path.
    std::vector<RegistryKey> library;
    // Interface\{IID} of every dispinterface and OLE Automation interface of the library, with
    // ProxyStubClsid, ProxyStubClsid32 and TypeLib (and its Version).
    std::vector<RegistryKey> interfaces;
};

// The keys of `library`, loaded from `path`, for this module's SYSKIND. May throw std::bad_alloc.
HRESULT type_library_keys(ITypeLib* library,
                          const std::wstring& path,
                          const std::wstring& help_directory,
                          TypeLibraryKeys& keys);

} // namespace dravix
