// The empty connection-point enumerator.
#include "empty_connection_point_enumerator.h"

#include "module.h"

#include <new>

namespace dravix {

namespace {

// Presents a connection-point enumeration with no elements, so it keeps no position: Next and Skip
// answer from the requested count alone, and Reset has nothing to rewind. The creation function
// hands out an instance whose count is already one, Clone goes through that same function, and the
// Release that reaches zero deletes the object. Constructor and destructor tie the module lock to
// that lifetime.
class EmptyConnectionPointEnumerator final : public IEnumConnectionPoints {
  public:
    EmptyConnectionPointEnumerator() { module_lock(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumConnectionPoints)) {
            *object = static_cast<IEnumConnectionPoints*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

    STDMETHODIMP_(ULONG) Release() override {
        // The result is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const LONG refs = InterlockedDecrement(&refs_);
        if (refs == 0) {
            delete this;
        }
        return static_cast<ULONG>(refs);
    }

    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
        // The usual contract: `fetched` may be null only when one element is asked for.
        if ((count > 0 && points == nullptr) || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        if (fetched != nullptr) {
            *fetched = 0;
        }
        // Asking for 3 elements gives S_FALSE with 0 fetched, and `points` is left unwritten.
        return count == 0 ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG count) override { return count == 0 ? S_OK : S_FALSE; }

    STDMETHODIMP Reset() override { return S_OK; }

    STDMETHODIMP Clone(IEnumConnectionPoints** copy) override {
        if (copy == nullptr) {
            return E_POINTER;
        }
        return create_empty_connection_point_enumerator(copy);
    }

  private:
    ~EmptyConnectionPointEnumerator() { module_unlock(); }

    // Starts at the creator's own reference, so creation makes no AddRef call.
    LONG refs_ = 1;
};

} // namespace

HRESULT create_empty_connection_point_enumerator(IEnumConnectionPoints** enumerator) {
    *enumerator = new (std::nothrow) EmptyConnectionPointEnumerator();
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace dravix
