// The two tables of mode names, as the component compares them with BSTRs: the engine's tables
// (dravix/modes.h) in wide characters. Fixed and ordered: list methods print them in this order and
// lookups stop at the first equal name. Only ever read, so every object and thread shares them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <span>

namespace dravix {

// Longest mode name the tables can hold, with its terminating NUL.
inline constexpr std::size_t mode_name_capacity = 24;

struct ModeName {
    wchar_t name[mode_name_capacity];
    // What the engine is given for this mode: a time-derivative code or a computation flag.
    std::int32_t engine_value;
};

std::span<const ModeName> timederivative_modes();
std::span<const ModeName> computation_modes();

// The entry whose name equals `name` exactly: whole string, case-sensitive, code unit by code unit
// up to the first NUL. A null BSTR equals no entry. Null when none matches.
const ModeName* find_mode(std::span<const ModeName> table, const wchar_t* name);

// Every name of `table` in order, each followed by one line feed, as a new BSTR. E_OUTOFMEMORY when
// the string cannot be allocated.
HRESULT list_modes(std::span<const ModeName> table, BSTR* list);

} // namespace dravix
