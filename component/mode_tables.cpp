// The mode tables, widened from the engine's at compile time, and the lookups on them.
#include "mode_tables.h"

#include "allocation_seam.h"
#include "error_info.h"
#include "messages.h"

#include <dravix/modes.h>

#include <array>
#include <cwchar>
#include <string_view>

namespace dravix {

namespace {

// One engine table row as the component's: the ASCII name widened code unit by code unit. A name
// that does not fit stops the build.
constexpr ModeName widened(std::string_view name, std::int32_t engine_value) {
    // A name of exactly mode_name_capacity characters is refused too, since the terminating null
    // needs a place.
    if (name.size() >= mode_name_capacity) {
        // Both tables are constexpr, and a throw reached during constant evaluation is a compile
        // error.
        throw "mode name longer than mode_name_capacity";
    }
    // Zero-initialised, so the copied characters are followed by the null that wcscmp and wcslen
    // rely on.
    ModeName mode{};
    for (std::size_t i = 0; i < name.size(); ++i) {
        mode.name[i] = static_cast<wchar_t>(name[i]);
    }
    mode.engine_value = engine_value;
    return mode;
}

// Sized from the engine's table and filled in its order. Static storage keeps row pointers valid
// after a lookup returns.
constexpr auto timederivative_table = [] {
    std::array<ModeName, std::size(temporal_filter_table)> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = widened(temporal_filter_table[i].name,
                           static_cast<std::int32_t>(temporal_filter_table[i].filter));
    }
    return table;
}();

constexpr auto computation_table = [] {
    std::array<ModeName, std::size(dravix::computation_mode_table)> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = widened(dravix::computation_mode_table[i].name,
                           static_cast<std::int32_t>(dravix::computation_mode_table[i].mode));
    }
    return table;
}();

} // namespace

std::span<const ModeName> timederivative_modes() {
    return timederivative_table;
}

std::span<const ModeName> computation_modes() {
    return computation_table;
}

// Matches the whole name, case included: L"All" does not find L"all". The result points into
// `table` itself, and null means no match or a null name.
const ModeName* find_mode(std::span<const ModeName> table, const wchar_t* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const ModeName& mode : table) {
        if (std::wcscmp(mode.name, name) == 0) {
            return &mode;
        }
    }
    return nullptr;
}

HRESULT list_modes(std::span<const ModeName> table, BSTR* list) {
    std::size_t length = 0;
    for (const ModeName& mode : table) {
        // One extra per name for its newline, the last name included: "ab" and "cde" need 3 + 4 =
        // 7.
        length += std::wcslen(mode.name) + 1;
    }
    BSTR text = new_string(nullptr, static_cast<UINT>(length));
    if (text == nullptr) {
        *list = nullptr;
        return refuse(messages::result_out_of_memory, E_OUTOFMEMORY);
    }
    wchar_t* out = text;
    // Must write exactly what the first loop counted. With a length of 7 the final null lands at
    // index 7, the terminator's place beyond a BSTR's counted characters.
    for (const ModeName& mode : table) {
        const std::size_t n = std::wcslen(mode.name);
        std::wmemcpy(out, mode.name, n);
        out += n;
        *out++ = L'\n';
    }
    *out = L'\0';
    *list = text;
    return S_OK;
}

} // namespace dravix
