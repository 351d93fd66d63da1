// The keys of a registered type library, as RegisterTypeLib writes them.
#include "type_library_keys.h"

#include "registry_views.h"

namespace dravix {

namespace {

// The marshalers RegisterTypeLib names: the type library marshaler for OLE Automation interfaces,
// the IDispatch one for dispinterfaces.
constexpr wchar_t oleautomation_proxy[] = L"{00020424-0000-0000-C000-000000000046}";
constexpr wchar_t dispatch_proxy[] = L"{00020420-0000-0000-C000-000000000046}";

// The format must consume exactly one unsigned long. wsprintfW is not told the buffer size; 16
// characters hold the longest result of the formats used here, ten decimal digits and the NUL.
std::wstring number_text(const wchar_t* format, unsigned long value) {
    wchar_t text[16] = {};
    wsprintfW(text, format, value);
    return text;
}

// Lower case, without prefix or leading zeros: 0x0409 becomes "409" and 10 becomes "a".
std::wstring hexadecimal(unsigned long value) {
    return number_text(L"%lx", value);
}

// Makes a key whose one value has an empty name, which stands for the key's default value; callers
// append further values and subkeys.
RegistryKey key(std::wstring name, std::wstring default_value) {
    RegistryKey made;
    made.name = std::move(name);
    made.values.push_back({std::wstring(), std::move(default_value)});
    return made;
}

// The name of type `index` and the description of the library (index -1), whichever is asked for.
std::wstring documentation(ITypeLib* library, INT index, bool want_name) {
    BSTR name = nullptr;
    BSTR description = nullptr;
    std::wstring text;
    if (SUCCEEDED(library->GetDocumentation(index, &name, &description, nullptr, nullptr))) {
        // The condition groups as (want_name || description == nullptr), so a library without a
        // description falls back to its name.
        const BSTR chosen = want_name || description == nullptr ? name : description;
        if (chosen != nullptr) {
            text.assign(chosen, SysStringLen(chosen));
        }
    }
    // Both strings belong to the caller of GetDocumentation; SysFreeString ignores null, so this
    // also holds when the call failed.
    SysFreeString(name);
    SysFreeString(description);
    return text;
}

// Appends to keys.interfaces and copies keys.libid and keys.version into each entry, so the caller
// must have set both and emptied the list first.
void add_interface_keys(ITypeLib* library, TypeLibraryKeys& keys) {
    const UINT count = library->GetTypeInfoCount();
    for (UINT index = 0; index < count; ++index) {
        ITypeInfo* info = nullptr;
        // A type that cannot be read is left out, and the caller is not told.
        if (FAILED(library->GetTypeInfo(index, &info))) {
            continue;
        }
        TYPEATTR* attributes = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
            // A dual interface shows as its dispinterface here, and marshals as an OLE Automation one.
            const bool dispatch = attributes->typekind == TKIND_DISPATCH;
            const bool dual = (attributes->wTypeFlags & TYPEFLAG_FDUAL) != 0;
            const bool automation = attributes->typekind == TKIND_INTERFACE &&
                                    (attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION) != 0;
            // Other kinds, such as coclasses, enumerations and interfaces without the OLE
            // Automation flag, get no key.
            if (dispatch || automation) {
                // Only a pure dispinterface gets dispatch_proxy; a dual one, though its typekind
                // is also TKIND_DISPATCH, gets oleautomation_proxy, as does a TKIND_INTERFACE
                // type.
                const wchar_t* proxy = dispatch && !dual ? dispatch_proxy : oleautomation_proxy;
                RegistryKey interface_key =
                    key(guid_text(attributes->guid), documentation(library, static_cast<INT>(index), true));
                interface_key.subkeys.push_back(key(L"ProxyStubClsid", proxy));
                interface_key.subkeys.push_back(key(L"ProxyStubClsid32", proxy));
                RegistryKey library_key = key(L"TypeLib", keys.libid);
                library_key.values.push_back({L"Version", keys.version});
                interface_key.subkeys.push_back(std::move(library_key));
                keys.interfaces.push_back(std::move(interface_key));
            }
            // The attributes belong to info, so they go back before info itself is released.
            info->ReleaseTypeAttr(attributes);
        }
        info->Release();
    }
}

} // namespace

// Only a failure of GetLibAttr is returned, and keys is then untouched. Later gaps do not fail the
// call: missing documentation gives empty text, and an unreadable type is skipped.
HRESULT type_library_keys(ITypeLib* library,
                          const std::wstring& path,
                          const std::wstring& help_directory,
                          TypeLibraryKeys& keys) {
    TLIBATTR* attributes = nullptr;
    if (const HRESULT hr = library->GetLibAttr(&attributes); FAILED(hr)) {
        return hr;
    }
    keys.libid = guid_text(attributes->guid);
    // Both halves are hexadecimal, so version 1.10 is written as "1.a".
    keys.version = hexadecimal(attributes->wMajorVerNum) + L"." + hexadecimal(attributes->wMinorVerNum);
    keys.lcid = hexadecimal(attributes->lcid);
    // FLAGS never carries LIBFLAG_FHASDISKIMAGE, which says how the library was loaded.
    const unsigned long flags = attributes->wLibFlags & ~static_cast<unsigned long>(LIBFLAG_FHASDISKIMAGE);
    // Everything needed from attributes has been copied by now; the pointer is invalid after this
    // call.
    library->ReleaseTLibAttr(attributes);

    RegistryKey version_key = key(keys.version, documentation(library, -1, false));
    version_key.subkeys.push_back(key(L"FLAGS", number_text(L"%lu", flags)));
    version_key.subkeys.push_back(key(L"HELPDIR", help_directory));
    // Built without key() because this level carries no default value; the path sits one level
    // down, giving version, then lcid, then system kind.
    RegistryKey lcid_key;
    lcid_key.name = keys.lcid;
    lcid_key.subkeys.push_back(key(own_syskind_name(), path));
    version_key.subkeys.push_back(std::move(lcid_key));
    keys.library.clear();
    keys.library.push_back(std::move(version_key));

    // Emptied because add_interface_keys only appends; a reused keys would otherwise keep the
    // entries of an earlier library.
    keys.interfaces.clear();
    add_interface_keys(library, keys);
    return S_OK;
}

} // namespace dravix
