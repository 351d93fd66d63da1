// DllRegisterServer and DllUnregisterServer: the registry entries of every class in the object map,
// then the type library stored in the module.
#include "registration.h"

#include "error_info.h"
#include "module.h"
#include "registrar.h"

#include <oleauto.h>

#include <new>

namespace dravix {

namespace {

std::wstring guid_text(REFGUID guid) {
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// The type library of the module: resource TYPELIB 1 of the module file, or else the file beside it
// with the extension replaced by ".tlb". `path` receives the file that was loaded.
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

HRESULT register_type_library() {
    ITypeLib* library = nullptr;
    std::wstring path;
    HRESULT hr = load_module_type_library(&library, path);
    if (FAILED(hr)) {
        return hr;
    }
    // The help directory is the loaded file's folder, separator included.
    std::wstring help_directory = path.substr(0, path.find_last_of(L"\\/:") + 1);
    hr = RegisterTypeLib(library, path.data(), help_directory.data());
    library->Release();
    return hr;
}

void unregister_type_library() {
    ITypeLib* library = nullptr;
    std::wstring path;
    if (FAILED(load_module_type_library(&library, path))) {
        return;
    }
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        // Looked up at this moment, as a system that lacks it simply has nothing to undo.
        using UnRegisterTypeLibFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
        if (HMODULE oleaut32 = LoadLibraryW(L"oleaut32.dll")) {
            if (FARPROC found = GetProcAddress(oleaut32, "UnRegisterTypeLib")) {
                const auto unregister =
                    reinterpret_cast<UnRegisterTypeLibFunction>(reinterpret_cast<void*>(found));
                unregister(attributes->guid,
                           attributes->wMajorVerNum,
                           attributes->wMinorVerNum,
                           attributes->lcid,
                           attributes->syskind);
            }
            FreeLibrary(oleaut32);
        }
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
}

} // namespace

HRESULT update_registry_from_resource(UINT id, REFCLSID clsid, bool do_register) {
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
        return run_registry_resource(module_handle(), id, substitutions, do_register);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace dravix

using namespace dravix;

STDAPI DllRegisterServer() {
    for (const ObjectMapEntry& entry : object_map()) {
        // Registry entries first: without them the type library is not registered either.
        if (const HRESULT hr = entry.update_registry(true); FAILED(hr)) {
            return hr;
        }
    }
    try {
        return register_type_library();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    // Whatever is missing or fails, unregistration succeeds: it undoes what it can.
    for (const ObjectMapEntry& entry : object_map()) {
        entry.update_registry(false);
    }
    try {
        unregister_type_library();
    } catch (const std::bad_alloc&) {
    }
    // The ProgID refusals name as their source may be gone now.
    forget_error_source();
    return S_OK;
}
