// record_error: the one way a refusal fills the thread's error object.
#include "error_info.h"

#include <objbase.h>
#include <oleauto.h>

#include "Dravix.h"

namespace dravix {

void record_error(const char* message) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) {
        return;
    }
    create->SetGUID(GUID_NULL);

    LPOLESTR progid = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(CLSID_CoDravix, &progid))) {
        create->SetSource(progid);
    }
    CoTaskMemFree(progid);

    // The messages are short fixed texts; a failed conversion leaves the object unset and unrecorded.
    const int length = MultiByteToWideChar(CP_ACP, 0, message, -1, nullptr, 0);
    BSTR description = length > 0 ? SysAllocStringLen(nullptr, static_cast<UINT>(length - 1)) : nullptr;
    if (description != nullptr &&
        MultiByteToWideChar(CP_ACP, 0, message, -1, description, length) == length) {
        create->SetDescription(description);
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
    }
    SysFreeString(description);
    create->Release();
}

} // namespace dravix
