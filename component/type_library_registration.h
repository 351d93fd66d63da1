// The registration of the type library stored in the module, for the machine or for one user.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace dravix {

struct RegistrationTarget;

// The type library of the module: resource TYPELIB 1 of the module file, or else the file beside it
// with the extension replaced by ".tlb". `path` receives the file that was loaded. May throw
// std::bad_alloc.
HRESULT load_module_type_library(ITypeLib** library, std::wstring& path);

// Registers the library for this module's bitness (RegisterTypeLib, or RegisterTypeLibForUser for one
// user), with the loaded file's folder as its help directory. May throw std::bad_alloc.
HRESULT register_type_library(const RegistrationTarget& target);

// Removes that registration, and only this bitness's part of it: the other bitness's registration of
// the library, if any, keeps working. What is missing is skipped. May throw std::bad_alloc.
void unregister_type_library(const RegistrationTarget& target);

} // namespace dravix
