// An IRecordInfo for a record of four bytes without fields: enough for VT_RECORD values and
// SAFEARRAYs of records, which the runtime only sizes, copies, clears and releases.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace dravix::test {

class FixedRecordInfo final : public IRecordInfo {
  public:
    static constexpr ULONG record_size = 4;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    // Counted and never freed by its count: the tests own it.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }

    STDMETHODIMP RecordInit(PVOID record) override;
    STDMETHODIMP RecordClear(PVOID record) override;
    STDMETHODIMP RecordCopy(PVOID source, PVOID destination) override;
    STDMETHODIMP GetGuid(GUID* guid) override;
    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetSize(ULONG* size) override;
    STDMETHODIMP GetTypeInfo(ITypeInfo** info) override;
    STDMETHODIMP GetField(PVOID record, LPCOLESTR name, VARIANT* field) override;
    STDMETHODIMP GetFieldNoCopy(PVOID record, LPCOLESTR name, VARIANT* field, PVOID* data) override;
    STDMETHODIMP PutField(ULONG flags, PVOID record, LPCOLESTR name, VARIANT* field) override;
    STDMETHODIMP PutFieldNoCopy(ULONG flags, PVOID record, LPCOLESTR name, VARIANT* field) override;
    STDMETHODIMP GetFieldNames(ULONG* count, BSTR* names) override;
    STDMETHODIMP_(BOOL) IsMatchingType(IRecordInfo* other) override;
    STDMETHODIMP_(PVOID) RecordCreate() override;
    STDMETHODIMP RecordCreateCopy(PVOID source, PVOID* destination) override;
    STDMETHODIMP RecordDestroy(PVOID record) override;

    LONG refs = 0;
};

} // namespace dravix::test
