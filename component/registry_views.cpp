// The registry views and which keys of the classes root they share.
#include "registry_views.h"

namespace dravix {

namespace {

constexpr bool is_64_bit = sizeof(void*) == 8;

// The keys the registry keeps once per view (the others are shared since Windows 7; Wine agrees).
constexpr std::wstring_view keys_per_view[] = {L"CLSID", L"Interface"};

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(
               a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

} // namespace

REGSAM other_registry_view() {
    return is_64_bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

const wchar_t* own_syskind_name() {
    return is_64_bit ? L"win64" : L"win32";
}

const wchar_t* other_syskind_name() {
    return is_64_bit ? L"win32" : L"win64";
}

bool is_shared_between_views(std::wstring_view top_level_name) {
    for (std::wstring_view per_view : keys_per_view) {
        if (equal_ignoring_case(top_level_name, per_view)) {
            return false;
        }
    }
    return true;
}

bool key_exists(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::wstring guid_text(REFGUID guid) {
    wchar_t text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

} // namespace dravix
