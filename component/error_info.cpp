// record_error: the one way a refusal fills the thread's error object.
#include "error_info.h"

#include <objbase.h>
#include <oleauto.h>

#include "Dravix.h"
#include "module.h"

#include <cwchar>
#include <iterator>

namespace dravix {

namespace {

// The ProgID the registry gives the class, once found (a ProgID has at most 39 characters). Guarded
// by the module lock, which every refusal takes for as long as it copies the text.
wchar_t source_text[40] = {};
bool source_known = false;

// Gives `create` the class's ProgID as its source, looked up first when it is not known yet; no
// source while the class has no ProgID.
void set_source(ICreateErrorInfo* create) {
    ModuleLockGuard guard;
    if (!source_known) {
        LPOLESTR progid = nullptr;
        if (SUCCEEDED(ProgIDFromCLSID(CLSID_CoDravix, &progid)) &&
            std::wcslen(progid) < std::size(source_text)) {
            std::wcscpy(source_text, progid);
            source_known = true;
        }
        CoTaskMemFree(progid);
    }
    if (source_known) {
        create->SetSource(source_text);
    }
}

} // namespace

void forget_error_source() {
    ModuleLockGuard guard;
    source_known = false;
}

void record_error(const char* message) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) {
        return;
    }
    create->SetGUID(GUID_NULL);
    set_source(create);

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
