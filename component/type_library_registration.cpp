// RegisterTypeLib and its per-user and removing counterparts, and the keys the module writes itself
// where the platform's functions fall short.
#include "type_library_registration.h"

#include "module.h"
#include "registrar.h"
#include "registration.h"
#include "registry_views.h"
#include "type_library_keys.h"

namespace dravix {

namespace {

using RegisterForUserFunction = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnregisterFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// Looked up when needed: a system that lacks one of these loses only what it does.
template <class Function>
Function system_function(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    FARPROC found = handle != nullptr ? GetProcAddress(handle, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// Wine's RegisterTypeLibForUser and UnRegisterTypeLibForUser are its machine-wide functions (a FIXME
// in its oleaut32, Wine 8 included). There, as on a system without them, the module writes and
// removes the per-user keys itself.
bool platform_registers_for_user() {
    if (system_function<FARPROC>(L"ntdll.dll", "wine_get_version") != nullptr) {
        return false;
    }
    return system_function<RegisterForUserFunction>(L"oleaut32.dll", "RegisterTypeLibForUser") != nullptr &&
           system_function<UnregisterFunction>(L"oleaut32.dll", "UnRegisterTypeLibForUser") != nullptr;
}

// The module's library, the file it came from and that file's folder (separator included).
struct ModuleLibrary {
    ITypeLib* library = nullptr;
    std::wstring path;
    std::wstring help_directory;

    ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary() {
        if (library != nullptr) {
            library->Release();
        }
    }

    HRESULT load() {
        const HRESULT hr = load_module_type_library(&library, path);
        if (SUCCEEDED(hr)) {
            help_directory = path.substr(0, path.find_last_of(L"\\/:") + 1);
        }
        return hr;
    }
};

// Applies `keys` under root\path in the registry view `view` (0: the module's own), creating the path.
HRESULT apply_under(HKEY root, const std::wstring& path, REGSAM view, const std::vector<RegistryKey>& keys) {
    HKEY parent = nullptr;
    const LSTATUS status = RegCreateKeyExW(
        root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | view, nullptr, &parent, nullptr);
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(status);
    }
    const HRESULT hr = apply_registry_script(parent, keys, true);
    RegCloseKey(parent);
    return hr;
}

// Whether the version key still registers the library for some locale and bitness: any subkey but
// FLAGS and HELPDIR.
bool version_key_registers_a_file(HKEY root, const std::wstring& version_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, version_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        found = lstrcmpiW(name, L"FLAGS") != 0 && lstrcmpiW(name, L"HELPDIR") != 0;
    }
    RegCloseKey(key);
    return found;
}

HRESULT write_user_keys(HKEY classes, const TypeLibraryKeys& keys) {
    const HRESULT hr = apply_under(classes, L"TypeLib\\" + keys.libid, 0, keys.library);
    return FAILED(hr) ? hr : apply_under(classes, L"Interface", 0, keys.interfaces);
}

// As UnRegisterTypeLib does it: this bitness's file goes; the rest goes with the last file.
void remove_user_keys(HKEY classes, const TypeLibraryKeys& keys) {
    const std::wstring library_path = L"TypeLib\\" + keys.libid;
    const std::wstring version_path = library_path + L"\\" + keys.version;
    const std::wstring locale_path = version_path + L"\\" + keys.lcid;
    RegDeleteKeyW(classes, (locale_path + L"\\" + own_syskind_name()).c_str());
    RegDeleteKeyW(classes, locale_path.c_str()); // fails while the other bitness's file is there
    if (version_key_registers_a_file(classes, version_path)) {
        return;
    }
    RegDeleteTreeW(classes, version_path.c_str());
    RegDeleteKeyW(classes, library_path.c_str()); // fails while another version is there
    for (const RegistryKey& interface_key : keys.interfaces) {
        RegDeleteTreeW(classes, (L"Interface\\" + interface_key.name).c_str());
    }
}

} // namespace

HRESULT load_module_type_library(ITypeLib** library, std::wstring& path) {
    HRESULT hr = module_file_path(path);
    if (FAILED(hr)) {
        return hr;
    }
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
    if (SUCCEEDED(hr)) {
        return hr;
    }
    const std::size_t name_start = path.find_last_of(L"\\/:") + 1; // npos + 1 == 0
    const std::size_t dot = path.rfind(L'.');
    std::wstring tlb =
        path.substr(0, dot != std::wstring::npos && dot >= name_start ? dot : path.size()) + L".tlb";
    hr = LoadTypeLibEx(tlb.c_str(), REGKIND_NONE, library);
    if (SUCCEEDED(hr)) {
        path = std::move(tlb);
    }
    return hr;
}

HRESULT register_type_library(const RegistrationTarget& target) {
    ModuleLibrary loaded;
    if (const HRESULT hr = loaded.load(); FAILED(hr)) {
        return hr;
    }
    if (!target.per_user) {
        return RegisterTypeLib(loaded.library, loaded.path.data(), loaded.help_directory.data());
    }
    if (platform_registers_for_user()) {
        const auto register_for_user =
            system_function<RegisterForUserFunction>(L"oleaut32.dll", "RegisterTypeLibForUser");
        return register_for_user(loaded.library, loaded.path.data(), loaded.help_directory.data());
    }
    TypeLibraryKeys keys;
    const HRESULT hr = type_library_keys(loaded.library, loaded.path, loaded.help_directory, keys);
    return FAILED(hr) ? hr : write_user_keys(target.classes, keys);
}

void unregister_type_library(const RegistrationTarget& target) {
    ModuleLibrary loaded;
    TypeLibraryKeys keys;
    if (FAILED(loaded.load()) ||
        FAILED(type_library_keys(loaded.library, loaded.path, loaded.help_directory, keys))) {
        return;
    }
    if (target.per_user && !platform_registers_for_user()) {
        remove_user_keys(target.classes, keys);
        return;
    }
    TLIBATTR* attributes = nullptr;
    if (FAILED(loaded.library->GetLibAttr(&attributes))) {
        return;
    }
    const auto unregister = system_function<UnregisterFunction>(
        L"oleaut32.dll", target.per_user ? "UnRegisterTypeLibForUser" : "UnRegisterTypeLib");
    if (unregister != nullptr) {
        unregister(attributes->guid,
                   attributes->wMajorVerNum,
                   attributes->wMinorVerNum,
                   attributes->lcid,
                   attributes->syskind);
    }
    loaded.library->ReleaseTLibAttr(attributes);
    // UnRegisterTypeLib removes the interface keys of both views (Wine's does) while the library may
    // still be registered for the other bitness, whose clients marshal through them: those go back
    // into the other view.
    const std::wstring other_file =
        L"TypeLib\\" + keys.libid + L"\\" + keys.version + L"\\" + keys.lcid + L"\\" + other_syskind_name();
    if (!target.per_user && key_exists(target.classes, other_file)) {
        apply_under(target.classes, L"Interface", other_registry_view(), keys.interfaces);
    }
}

} // namespace dravix
