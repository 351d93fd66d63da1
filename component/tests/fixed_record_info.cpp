/*
 * Serves the metadata and byte operations of a fixed-size record, so that one can be created,
 * copied and destroyed without a type library. Storage comes from the COM task allocator:
 * RecordCreate and RecordCreateCopy hand it out and RecordDestroy takes it back. Type information
 * and access to field values answer E_NOTIMPL.
 */
#include "fixed_record_info.h"

#include <cstring>

namespace dravix::test {

// Both accepted interfaces get the same pointer, with one reference that the caller must release.
HRESULT FixedRecordInfo::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRecordInfo)) {
        *object = static_cast<IRecordInfo*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FixedRecordInfo::RecordInit(PVOID record) {
    std::memset(record, 0, record_size);
    return S_OK;
}

// The record is plain bytes that own no resources, so there is nothing to release and the bytes
// stay as they are.
HRESULT FixedRecordInfo::RecordClear(PVOID /*record*/) {
    return S_OK;
}

HRESULT FixedRecordInfo::RecordCopy(PVOID source, PVOID destination) {
    std::memcpy(destination, source, record_size);
    return S_OK;
}

HRESULT FixedRecordInfo::GetGuid(GUID* guid) {
    *guid = GUID_NULL;
    return S_OK;
}

HRESULT FixedRecordInfo::GetName(BSTR* name) {
    *name = SysAllocString(L"FixedRecord");
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT FixedRecordInfo::GetSize(ULONG* size) {
    *size = record_size;
    return S_OK;
}

HRESULT FixedRecordInfo::GetTypeInfo(ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT FixedRecordInfo::GetField(PVOID, LPCOLESTR, VARIANT*) {
    return E_NOTIMPL;
}

HRESULT FixedRecordInfo::GetFieldNoCopy(PVOID, LPCOLESTR, VARIANT*, PVOID*) {
    return E_NOTIMPL;
}

HRESULT FixedRecordInfo::PutField(ULONG, PVOID, LPCOLESTR, VARIANT*) {
    return E_NOTIMPL;
}

HRESULT FixedRecordInfo::PutFieldNoCopy(ULONG, PVOID, LPCOLESTR, VARIANT*) {
    return E_NOTIMPL;
}

HRESULT FixedRecordInfo::GetFieldNames(ULONG* count, BSTR* /*names*/) {
    *count = 0;
    return S_OK;
}

// Identity decides: a second FixedRecordInfo does not match, although its records have the same
// size.
BOOL FixedRecordInfo::IsMatchingType(IRecordInfo* other) {
    return other == this;
}

PVOID FixedRecordInfo::RecordCreate() {
    void* record = CoTaskMemAlloc(record_size);
    if (record != nullptr) {
        std::memset(record, 0, record_size);
    }
    return record;
}

// When the allocation fails, the output holds the null from RecordCreate.
HRESULT FixedRecordInfo::RecordCreateCopy(PVOID source, PVOID* destination) {
    *destination = RecordCreate();
    if (*destination == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*destination, source, record_size);
    return S_OK;
}

HRESULT FixedRecordInfo::RecordDestroy(PVOID record) {
    CoTaskMemFree(record);
    return S_OK;
}

} // namespace dravix::test
