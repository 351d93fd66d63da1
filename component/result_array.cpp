// A result copied into a new SAFEARRAY.
#include "result_array.h"

#include "allocation_seam.h"
#include "error_info.h"
#include "messages.h"

#include <cstring>

namespace dravix {

HRESULT return_new_array(VARTYPE element_type,
                         std::span<SAFEARRAYBOUND> bounds,
                         const void* data,
                         std::size_t bytes,
                         VARIANT* result) {
    // What the caller's VARIANT held is released first, as the [out] convention asks. One that
    // holds garbage, or an array its owner keeps locked, cannot be cleared: it stays as it was.
    HRESULT hr = VariantClear(result);
    if (FAILED(hr)) {
        return refuse(messages::output_not_clearable, hr);
    }
    SAFEARRAY* array = new_array(element_type, static_cast<UINT>(bounds.size()), bounds.data());
    if (array == nullptr) {
        return refuse(messages::result_out_of_memory, E_OUTOFMEMORY);
    }
    // Nobody else holds the new array, so this lock cannot fail; if it did, the array is as good as
    // never made.
    void* block = nullptr;
    if (FAILED(SafeArrayAccessData(array, &block))) {
        SafeArrayDestroy(array);
        return refuse(messages::result_out_of_memory, E_OUTOFMEMORY);
    }
    std::memcpy(block, data, bytes);
    SafeArrayUnaccessData(array);
    V_VT(result) = static_cast<VARTYPE>(VT_ARRAY | element_type);
    V_ARRAY(result) = array;
    return S_OK;
}

} // namespace dravix
