// DllRegisterServer, DllUnregisterServer and DllInstall: the registry entries of every class in the
// object map, then the type library stored in the module, for the machine or for the current user.
#include "registration.h"

#include "error_info.h"
#include "module.h"
#include "registrar.h"
#include "registry_views.h"
#include "type_library_registration.h"

#include <new>

namespace dravix {

namespace {

const RegistrationTarget machine{HKEY_CLASSES_ROOT, false};

HRESULT register_server(const RegistrationTarget& target) {
    for (const ObjectMapEntry& entry : object_map()) {
        // Registry entries first: without them the type library is not registered either.
        if (const HRESULT hr = entry.update_registry(target, true); FAILED(hr)) {
            return hr;
        }
    }
    try {
        return register_type_library(target);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Deletes `name` under `parent` if it holds neither values nor subkeys.
void delete_if_empty(HKEY parent, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    const bool empty = RegQueryInfoKeyW(key,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        &subkeys,
                                        nullptr,
                                        nullptr,
                                        &values,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr) == ERROR_SUCCESS &&
                       subkeys == 0 && values == 0;
    RegCloseKey(key);
    if (empty) {
        RegDeleteKeyW(parent, name);
    }
}

// Whatever is missing or fails, unregistration succeeds: it undoes what it can.
HRESULT unregister_server(const RegistrationTarget& target) {
    for (const ObjectMapEntry& entry : object_map()) {
        entry.update_registry(target, false);
    }
    try {
        unregister_type_library(target);
    } catch (const std::bad_alloc&) {
    }
    if (target.per_user) {
        // A new profile may have had none of these before the registration made them.
        for (const wchar_t* container : {L"CLSID", L"TypeLib", L"Interface"}) {
            delete_if_empty(target.classes, container);
        }
    }
    // The ProgID refusals name as their source may be gone now.
    forget_error_source();
    return S_OK;
}

} // namespace

HRESULT
update_registry_from_resource(const RegistrationTarget& target, UINT id, REFCLSID clsid, bool do_register) {
    try {
        std::wstring module_path;
        if (const HRESULT hr = module_file_path(module_path); FAILED(hr)) {
            return hr;
        }
        const std::wstring clsid_text = guid_text(clsid);
        const std::wstring libid_text = guid_text(module_libid());
        const ScriptSubstitution substitutions[] = {
            {L"MODULE", module_path},
            {L"CLSID", clsid_text},
            {L"LIBID", libid_text},
        };
        std::vector<RegistryKey> keys;
        if (const HRESULT hr = load_registry_resource(module_handle(), id, substitutions, keys); FAILED(hr)) {
            return hr;
        }
        if (do_register) {
            return apply_registry_script(target.classes, keys, true);
        }
        // The class key of this view goes first. The shared keys serve the other bitness's clients as
        // well, so they stay while its view registers the class.
        std::vector<RegistryKey> shared;
        std::vector<RegistryKey> per_view;
        for (RegistryKey& key : keys) {
            (is_shared_between_views(key.name) ? shared : per_view).push_back(std::move(key));
        }
        apply_registry_script(target.classes, per_view, false);
        if (!exists_in_other_view(target.classes, L"CLSID\\" + clsid_text + L"\\InprocServer32")) {
            apply_registry_script(target.classes, shared, false);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace dravix

using namespace dravix;

STDAPI DllRegisterServer() {
    return register_server(machine);
}

STDAPI DllUnregisterServer() {
    return unregister_server(machine);
}

// regsvr32 /i:user calls DllInstall(TRUE, L"user") (after DllRegisterServer, unless /n is given), and
// regsvr32 /u /i:user DllInstall(FALSE, L"user"). An empty command line means the machine-wide
// registration; any other is refused.
STDAPI DllInstall(BOOL install, PCWSTR command_line) {
    if (command_line == nullptr || *command_line == L'\0') {
        return install ? DllRegisterServer() : DllUnregisterServer();
    }
    if (CompareStringOrdinal(command_line, -1, L"user", -1, TRUE) != CSTR_EQUAL) {
        return E_INVALIDARG;
    }
    HKEY classes = nullptr;
    LSTATUS status = ERROR_SUCCESS;
    if (install) {
        status = RegCreateKeyExW(HKEY_CURRENT_USER,
                                 L"Software\\Classes",
                                 0,
                                 nullptr,
                                 0,
                                 KEY_READ | KEY_WRITE,
                                 nullptr,
                                 &classes,
                                 nullptr);
    } else {
        status = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ | KEY_WRITE, &classes);
        if (status == ERROR_FILE_NOT_FOUND) {
            return S_OK; // nothing was ever registered for this user
        }
    }
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(status);
    }
    const RegistrationTarget user{classes, true};
    const HRESULT hr = install ? register_server(user) : unregister_server(user);
    RegCloseKey(classes);
    if (!install) {
        HKEY software = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ | KEY_WRITE, &software) ==
            ERROR_SUCCESS) {
            delete_if_empty(software, L"Classes");
            RegCloseKey(software);
        }
    }
    return hr;
}
