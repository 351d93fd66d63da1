// The mode tables and the lookups on them.
#include "mode_tables.h"

#include "allocation_seam.h"
#include "error_info.h"
#include "flow_engine.h"
#include "messages.h"

namespace dravix {

namespace {

// Columns: name, time-derivative code. Keep in this order: it is the order clients see.
constexpr ModeName timederivative_table[] = {
    {L"recursive", TIMEDERIV_RECURSIVE},
    {L"batch", TIMEDERIV_BATCH},
};

// Columns: name, computation flag. Keep in this order: it is the order clients see.
constexpr ModeName computation_table[] = {
    {L"spacetimederivatives", MODE_SPACETIMEDERIVATIVES},
    {L"changedetection", MODE_CHANGEDETECTION},
    {L"crossproducts", MODE_CROSSPRODUCTS},
    {L"squaredgradient", MODE_SQUAREDGRADIENT},
    {L"flowvalidation", MODE_FLOWVALIDATION},
    {L"flowmagnitude", MODE_FLOWMAGNITUDE},
    {L"dravix", MODE_DRAVIX},
    {L"all", MODE_ALL},
};

bool names_equal(const wchar_t* a, const wchar_t* b) {
    while (*a != L'\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

UINT name_length(const wchar_t* name) {
    UINT length = 0;
    while (name[length] != L'\0') {
        ++length;
    }
    return length;
}

} // namespace

std::span<const ModeName> timederivative_modes() {
    return timederivative_table;
}

std::span<const ModeName> computation_modes() {
    return computation_table;
}

const ModeName* find_mode(std::span<const ModeName> table, const wchar_t* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const ModeName& mode : table) {
        if (names_equal(mode.name, name)) {
            return &mode;
        }
    }
    return nullptr;
}

bool is_one_of(std::span<const wchar_t* const> names, const wchar_t* name) {
    if (name == nullptr) {
        return false;
    }
    for (const wchar_t* listed : names) {
        if (names_equal(listed, name)) {
            return true;
        }
    }
    return false;
}

HRESULT list_modes(std::span<const ModeName> table, BSTR* list) {
    UINT length = 0;
    for (const ModeName& mode : table) {
        length += name_length(mode.name) + 1;
    }
    BSTR text = new_string(nullptr, length);
    if (text == nullptr) {
        *list = nullptr;
        return refuse(messages::result_out_of_memory, E_OUTOFMEMORY);
    }
    wchar_t* out = text;
    for (const ModeName& mode : table) {
        for (const wchar_t* c = mode.name; *c != L'\0'; ++c) {
            *out++ = *c;
        }
        *out++ = L'\n';
    }
    *out = L'\0';
    *list = text;
    return S_OK;
}

} // namespace dravix
