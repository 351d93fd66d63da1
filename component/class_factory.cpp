// The class factory. The module keeps one reference to it; references held by clients count as one
// module lock, taken when the count rises past the module's own and dropped when it falls back to it.
#include "class_factory.h"

#include "module.h"

#include <new>

namespace dravix {

namespace {

class ClassFactory final : public IClassFactory {
  public:
    explicit ClassFactory(CreateInstanceFunction create) : create_(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    STDMETHODIMP_(ULONG) AddRef() override {
        const LONG refs = InterlockedIncrement(&refs_);
        if (refs == 2) {
            module_lock();
        }
        return static_cast<ULONG>(refs);
    }

    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = InterlockedDecrement(&refs_);
        if (refs == 0) {
            delete this;
        } else if (refs == 1) {
            module_unlock();
        }
        return static_cast<ULONG>(refs);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        HRESULT hr = E_POINTER;
        if (object != nullptr) {
            *object = nullptr;
            // An aggregate may ask only for the inner unknown, decided before anything is allocated.
            hr = outer != nullptr && !IsEqualIID(iid, IID_IUnknown) ? CLASS_E_NOAGGREGATION
                                                                    : create_(outer, iid, object);
        }
        return hr;
    }

    STDMETHODIMP LockServer(BOOL lock) override {
        module_lock_server(lock != FALSE);
        return S_OK;
    }

  private:
    ~ClassFactory() = default;

    CreateInstanceFunction create_;
    // Starts at the module's own reference.
    LONG refs_ = 1;
};

} // namespace

HRESULT create_class_factory(CreateInstanceFunction create, IUnknown** class_object) {
    *class_object = nullptr;
    ClassFactory* factory = new (std::nothrow) ClassFactory(create);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    *class_object = factory;
    return S_OK;
}

} // namespace dravix
