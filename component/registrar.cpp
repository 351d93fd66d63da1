// The registrar: a parsed registration script applied to the registry.
#include "registrar.h"

namespace dravix {

namespace {

// Registry functions return their error code directly, so it is converted here and GetLastError is
// not consulted. ERROR_ACCESS_DENIED (5), for example, becomes 0x80070005, which FAILED
// recognises; the bare 5 would pass for success.
HRESULT from_status(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Deletes `name` under `parent` with all its subkeys; a key that is not there is no failure.
HRESULT delete_tree(HKEY parent, const std::wstring& name) {
    const LSTATUS status = RegDeleteTreeW(parent, name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : from_status(status);
}

// Writes the key, then its values, then recurses into its subkeys with this key's handle as their
// parent. A failure stops the walk but undoes nothing: what was written before it stays.
HRESULT write_key(HKEY parent, const RegistryKey& key) {
    if (key.removal == RegistryKey::Removal::forced) {
        if (const HRESULT hr = delete_tree(parent, key.name); FAILED(hr)) {
            return hr;
        }
    }
    HKEY handle = nullptr;
    // An existing key is opened, not replaced, so values in it that the script does not list
    // survive unless the key was deleted above.
    HRESULT hr = from_status(RegCreateKeyExW(
        parent, key.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &handle, nullptr));
    if (FAILED(hr)) {
        return hr;
    }
    for (const RegistryValue& value : key.values) {
        // REG_SZ data counts its terminating NUL, in bytes.
        const DWORD bytes = static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t));
        // A null name addresses the key's default value, which the script tree marks by an empty
        // name.
        hr = from_status(RegSetValueExW(handle,
                                        value.name.empty() ? nullptr : value.name.c_str(),
                                        0,
                                        REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.data.c_str()),
                                        bytes));
        // Leaves the loop instead of returning, so that the handle is still closed below.
        if (FAILED(hr)) {
            break;
        }
    }
    for (const RegistryKey& subkey : key.subkeys) {
        // Tested before each subkey, so a failed value above also keeps every subkey from being
        // written.
        if (FAILED(hr)) {
            break;
        }
        hr = write_key(handle, subkey);
    }
    RegCloseKey(handle);
    return hr;
}

// Walks down through NoRemove keys and deletes the first key on each path that is not one. The
// values of a NoRemove key stay too.
void remove_key(HKEY parent, const RegistryKey& key) {
    if (key.removal != RegistryKey::Removal::never) {
        delete_tree(parent, key.name);
        return;
    }
    HKEY handle = nullptr;
    // A key that is absent or cannot be opened is skipped together with everything listed below
    // it.
    if (RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, &handle) != ERROR_SUCCESS) {
        return;
    }
    for (const RegistryKey& subkey : key.subkeys) {
        remove_key(handle, subkey);
    }
    RegCloseKey(handle);
}

} // namespace

HRESULT apply_registry_script(HKEY root, const std::vector<RegistryKey>& keys, bool do_register) {
    for (const RegistryKey& key : keys) {
        if (!do_register) {
            remove_key(root, key);
        } else if (const HRESULT hr = write_key(root, key); FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT load_registry_resource(HMODULE module,
                               UINT id,
                               std::span<const ScriptSubstitution> substitutions,
                               std::vector<RegistryKey>& keys) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    // Resource data carries no terminating NUL of its own, so its length must come from
    // SizeofResource. The view points into the loaded module and needs no release.
    const std::string_view text(static_cast<const char*>(data), SizeofResource(module, resource));
    return parse_registry_script(text, substitutions, keys);
}

} // namespace dravix
