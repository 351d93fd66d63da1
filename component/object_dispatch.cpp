// IDispatch of IDravix, delegated to the type information: names, dispatch identifiers, argument
// conversion and the vtable call all come from the type library, never from code of ours. Invoke
// checks the shape of a call against the type information's description first
// (invocation_check.h).
#include "dravix_object.h"

#include "invocation_check.h"
#include "type_info_cache.h"

namespace dravix {

HRESULT DravixObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT DravixObject::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    ITypeInfo* type_info = nullptr;
    const HRESULT hr = dravix_type_info(lcid, &type_info);
    if (FAILED(hr)) {
        return hr;
    }
    type_info->AddRef();
    *info = type_info;
    return S_OK;
}

HRESULT DravixObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    ITypeInfo* type_info = nullptr;
    const HRESULT hr = dravix_type_info(lcid, &type_info);
    if (FAILED(hr)) {
        return hr;
    }
    return type_info->GetIDsOfNames(names, count, dispids);
}

HRESULT DravixObject::Invoke(DISPID dispid,
                             REFIID iid,
                             LCID lcid,
                             WORD flags,
                             DISPPARAMS* params,
                             VARIANT* result,
                             EXCEPINFO* exception,
                             UINT* argument_error) {
    if (!IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    ITypeInfo* type_info = nullptr;
    HRESULT hr = dravix_type_info(lcid, &type_info);
    if (FAILED(hr)) {
        return hr;
    }
    hr = check_invocation(type_info, dispid, flags, params, argument_error);
    if (FAILED(hr)) {
        return hr;
    }
    // A failed member surfaces as DISP_E_EXCEPTION, its message taken from the thread's error object.
    return type_info->Invoke(
        static_cast<IDravix*>(this), dispid, flags, params, result, exception, argument_error);
}

} // namespace dravix
