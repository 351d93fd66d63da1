// A result copied into a new SAFEARRAY.
#include "result_array.h"

#include <cstring>

namespace dravix {

HRESULT return_new_array(VARTYPE element_type,
                         std::span<SAFEARRAYBOUND> bounds,
                         const void* data,
                         std::size_t bytes,
                         VARIANT* result) {
    HRESULT hr = VariantClear(result);
    if (FAILED(hr)) {
        return hr;
    }
    SAFEARRAY* array = SafeArrayCreate(element_type, static_cast<UINT>(bounds.size()), bounds.data());
    if (array == nullptr) {
        return E_OUTOFMEMORY;
    }
    void* block = nullptr;
    hr = SafeArrayAccessData(array, &block);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    std::memcpy(block, data, bytes);
    SafeArrayUnaccessData(array);
    V_VT(result) = static_cast<VARTYPE>(VT_ARRAY | element_type);
    V_ARRAY(result) = array;
    return S_OK;
}

} // namespace dravix
