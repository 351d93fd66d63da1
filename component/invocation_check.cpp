// The members of IDravix as the type information describes them, read once into a fixed table, and
// the check of a call against them.
#include "invocation_check.h"

#include "module.h"

#include <atomic>
#include <cstddef>

namespace dravix {

namespace {

// In the order find_member tries them.
constexpr WORD invoke_kinds[] = {
    DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF};
constexpr WORD defined_flags =
    DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

// One member: its DISPID and kind (an INVOKEKIND, which has the DISPATCH_ flag's value), how many
// arguments a caller passes to it and how many of those may be left out.
struct MemberShape {
    DISPID dispid;
    WORD kind;
    bool restricted; // IUnknown and IDispatch themselves, which clients do not invoke
    UINT accepted;
    UINT optional;
};

// Room for every member of the interface (50 today, the inherited seven included).
constexpr std::size_t max_members = 128;
MemberShape members[max_members];
std::size_t member_count = 0;
std::atomic<bool> members_read{false};

MemberShape shape_of(const FUNCDESC& member) {
    MemberShape shape{member.memid,
                      static_cast<WORD>(member.invkind),
                      (member.wFuncFlags & FUNCFLAG_FRESTRICTED) != 0,
                      0,
                      0};
    // A caller passes every parameter but the return value and the locale.
    for (SHORT i = 0; i < member.cParams; ++i) {
        const USHORT flags = member.lprgelemdescParam[i].paramdesc.wParamFlags;
        if ((flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) == 0) {
            ++shape.accepted;
            shape.optional += (flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0 ? 1 : 0;
        }
    }
    return shape;
}

// Fills the table from `info` once; false when that cannot be done. GetFuncDesc copies each
// description, which is why this is not done per call (and Wine's GetFuncIndexOfMemId succeeds
// without giving the index).
bool read_members(ITypeInfo* info) {
    if (members_read.load(std::memory_order_acquire)) {
        return true;
    }
    ModuleLockGuard guard;
    if (members_read.load(std::memory_order_relaxed)) {
        return true;
    }
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) {
        return false;
    }
    const UINT count = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    if (count > max_members) {
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* member = nullptr;
        if (FAILED(info->GetFuncDesc(i, &member))) {
            return false;
        }
        members[i] = shape_of(*member);
        info->ReleaseFuncDesc(member);
    }
    member_count = count;
    members_read.store(true, std::memory_order_release);
    return true;
}

// The member `dispid` names for one of the kinds in `flags`, methods first, then gets, puts and
// puts by reference; null when there is none.
const MemberShape* find_member(DISPID dispid, WORD flags) {
    for (const WORD kind : invoke_kinds) {
        if ((flags & kind) == 0) {
            continue;
        }
        for (std::size_t i = 0; i < member_count; ++i) {
            if (members[i].dispid == dispid && members[i].kind == kind) {
                return &members[i];
            }
        }
    }
    return nullptr;
}

HRESULT refuse_name(UINT index, UINT* argument_error) {
    if (argument_error != nullptr) {
        *argument_error = index;
    }
    return DISP_E_PARAMNOTFOUND;
}

// The count first: DISP_E_PARAMNOTFOUND means that the count was right and a name was not.
HRESULT check_arguments(const MemberShape& member, const DISPPARAMS& params, UINT* argument_error) {
    if (params.cArgs > member.accepted || params.cArgs + member.optional < member.accepted) {
        return DISP_E_BADPARAMCOUNT;
    }
    UINT first = 0;
    UINT positions = member.accepted;
    if ((member.kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
        // The value of a put comes first and is named DISPID_PROPERTYPUT.
        if (params.cNamedArgs == 0 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            return refuse_name(0, argument_error);
        }
        first = 1;
        positions = member.accepted > 0 ? member.accepted - 1 : 0;
    }
    // Every other name is the position of a parameter, each named once.
    for (UINT i = first; i < params.cNamedArgs; ++i) {
        const DISPID name = params.rgdispidNamedArgs[i];
        if (name < 0 || static_cast<UINT>(name) >= positions) {
            return refuse_name(i, argument_error);
        }
        for (UINT j = first; j < i; ++j) {
            if (params.rgdispidNamedArgs[j] == name) {
                return refuse_name(i, argument_error);
            }
        }
    }
    return S_OK;
}

} // namespace

HRESULT
check_invocation(ITypeInfo* info, DISPID dispid, WORD flags, const DISPPARAMS* params, UINT* argument_error) {
    // Counts that promise arrays the caller did not pass, and more names than arguments.
    if (params == nullptr || (params->cArgs > 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) ||
        params->cNamedArgs > params->cArgs) {
        return E_INVALIDARG;
    }
    if (flags == 0 || (flags & ~defined_flags) != 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (!read_members(info)) {
        return E_OUTOFMEMORY;
    }
    const MemberShape* member = find_member(dispid, flags);
    if (member == nullptr || member->restricted) {
        return DISP_E_MEMBERNOTFOUND;
    }
    return check_arguments(*member, *params, argument_error);
}

} // namespace dravix
