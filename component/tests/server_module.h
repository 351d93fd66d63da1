// Which Dravix.dll serves an object: for the tests that check that COM (through the registry of one
// bitness, or through a manifest) loaded the module it should have.
#pragma once

#include <windows.h>

#include <cwctype>
#include <string>

namespace dravix::test {

// A Windows path in one spelling: backslashes, lower case.
inline std::wstring folded(std::wstring path) {
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    }
    return path;
}

// The file of the module that holds an object's code (its vtable); empty when there is none.
inline std::wstring server_of(IUnknown* object) {
    HMODULE server = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            *reinterpret_cast<LPCWSTR*>(object),
                            &server)) {
        return std::wstring();
    }
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(server, path, MAX_PATH);
    return path;
}

} // namespace dravix::test
