// Creation, identity, reference counting and final release of the CoDravix object.
#include "dravix_object.h"

#include "module.h"

#include <new>

namespace dravix {

DravixObject::DravixObject(IUnknown* outer) : inner_(this), outer_(outer) {
    module_lock();
}

DravixObject::~DravixObject() {
    // Member teardown; the marshaler and the module lock went first, in destroy().
    if (created_) {
        engine_.release_buffers();
    }
}

HRESULT DravixObject::create_instance(IUnknown* outer, REFIID iid, void** object) {
    // The constructor takes the module lock; destroy() gives it back.
    DravixObject* created = new (std::nothrow) DravixObject(outer);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    // A temporary reference keeps anything inside the final step from destroying the object; it goes
    // again without destroying it.
    created->internal_add_ref();
    HRESULT hr = created->final_construct();
    InterlockedDecrement(&created->refs_);
    // An aggregate hands out its inner unknown.
    if (SUCCEEDED(hr)) {
        hr = outer != nullptr ? created->inner_.QueryInterface(iid, object)
                              : created->internal_query_interface(iid, object);
    }
    // A failed object never reached a client, so it goes at once.
    if (FAILED(hr)) {
        created->destroy();
    }
    return hr;
}

HRESULT DravixObject::final_construct() {
    created_ = false;
    lines_ = 128;
    columns_ = 128;
    timederivative_mode_ = find_mode(timederivative_modes(), L"recursive");
    computation_mode_ = find_mode(computation_modes(), L"all");
    return CoCreateFreeThreadedMarshaler(controlling_unknown(), &marshaler_);
}

void DravixObject::destroy() {
    // Calls made during teardown must not bring the count to zero a second time.
    refs_ = 1;
    if (marshaler_ != nullptr) {
        marshaler_->Release();
        marshaler_ = nullptr;
    }
    module_unlock();
    delete this;
}

IUnknown* DravixObject::controlling_unknown() {
    return outer_ != nullptr ? outer_ : static_cast<IDravix*>(this);
}

HRESULT DravixObject::internal_query_interface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Searched in this order. IUnknown is the IDravix pointer: the identity of a stand-alone object.
    IUnknown* found = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDravix) || IsEqualIID(iid, IID_IDispatch)) {
        found = static_cast<IDravix*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        found = static_cast<ISupportErrorInfo*>(this);
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
        found = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(iid, IID_IMarshal)) {
        return marshaler_ != nullptr ? marshaler_->QueryInterface(iid, object) : E_NOINTERFACE;
    } else if (IsEqualIID(iid, IID__IDravix)) {
        found = static_cast<_IDravix*>(this);
    } else {
        return E_NOINTERFACE;
    }
    found->AddRef();
    *object = found;
    return S_OK;
}

ULONG DravixObject::internal_add_ref() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG DravixObject::internal_release() {
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) {
        destroy();
    }
    return static_cast<ULONG>(refs);
}

// The IUnknown of every interface goes to the controlling unknown.

HRESULT DravixObject::QueryInterface(REFIID iid, void** object) {
    return outer_ != nullptr ? outer_->QueryInterface(iid, object) : internal_query_interface(iid, object);
}

ULONG DravixObject::AddRef() {
    return outer_ != nullptr ? outer_->AddRef() : internal_add_ref();
}

ULONG DravixObject::Release() {
    return outer_ != nullptr ? outer_->Release() : internal_release();
}

// The inner unknown of an aggregate.

HRESULT DravixObject::InnerUnknown::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return owner_->internal_query_interface(iid, object);
}

ULONG DravixObject::InnerUnknown::AddRef() {
    return owner_->internal_add_ref();
}

ULONG DravixObject::InnerUnknown::Release() {
    return owner_->internal_release();
}

} // namespace dravix
