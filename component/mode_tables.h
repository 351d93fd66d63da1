// The two tables of mode names. Fixed and ordered: list methods print them in this order and lookups
// stop at the first equal name. Only ever read, so every object and thread shares them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <span>

namespace dravix {

struct ModeName {
    const wchar_t* name;
    // What the engine is given for this mode: a time-derivative code or a computation flag.
    std::int32_t engine_value;
};

std::span<const ModeName> timederivative_modes();
std::span<const ModeName> computation_modes();

// The entry whose name equals `name` exactly: whole string, case-sensitive, code unit by code unit
// up to the first NUL. A null BSTR equals no entry. Null when none matches.
const ModeName* find_mode(std::span<const ModeName> table, const wchar_t* name);

// Whether `name` equals one of `names`, compared as find_mode compares.
bool is_one_of(std::span<const wchar_t* const> names, const wchar_t* name);

// Every name of `table` in order, each followed by one line feed, as a new BSTR. E_OUTOFMEMORY when
// the string cannot be allocated.
HRESULT list_modes(std::span<const ModeName> table, BSTR* list);

} // namespace dravix
