// What Invoke checks before the type information carries a late-bound call out: that the member
// exists for the flags given, may be invoked, and gets the arguments and names it takes. The answers
// are those Windows documents for IDispatch::Invoke. Wine's type-library Invoke lets several such
// calls through (it calls members with too many arguments, with named arguments they do not have
// and with undefined flags), so the component does not leave the check to it.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace dravix {

// S_OK when `params` is a call `info` can carry out on `dispid` with `flags`; otherwise
// E_INVALIDARG for a malformed DISPPARAMS, DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT or
// DISP_E_PARAMNOTFOUND (with the offending argument's index in `argument_error`, when not null).
HRESULT
check_invocation(ITypeInfo* info, DISPID dispid, WORD flags, const DISPPARAMS* params, UINT* argument_error);

} // namespace dravix
