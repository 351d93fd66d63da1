// The cached type information of IDravix.
#include "type_info_cache.h"

#include "module.h"

#include "Dravix.h"

#include <atomic>

namespace dravix {

namespace {

// The locale the type library is written for.
constexpr LCID library_lcid = 0x0409;

std::atomic<ITypeInfo*> cached_info{nullptr};

void release_cached_info() {
    if (ITypeInfo* info = cached_info.exchange(nullptr)) {
        info->Release();
    }
}

HRESULT load_type_info(LCID lcid, ITypeInfo** info) {
    ITypeLib* library = nullptr;
    HRESULT hr = LoadRegTypeLib(module_libid(), 1, 0, lcid, &library);
    if (FAILED(hr) && lcid != library_lcid) {
        hr = LoadRegTypeLib(module_libid(), 1, 0, library_lcid, &library);
    }
    if (FAILED(hr)) {
        return hr;
    }
    hr = library->GetTypeInfoOfGuid(IID_IDravix, info);
    library->Release();
    return hr;
}

} // namespace

HRESULT dravix_type_info(LCID lcid, ITypeInfo** info) {
    ITypeInfo* loaded = cached_info.load(std::memory_order_acquire);
    if (loaded == nullptr) {
        ModuleLockGuard guard;
        loaded = cached_info.load(std::memory_order_relaxed);
        if (loaded == nullptr) {
            HRESULT hr = load_type_info(lcid, &loaded);
            if (FAILED(hr)) {
                return hr;
            }
            // Taken again inside: the module lock is a critical section, which its owner may re-enter.
            if (!add_termination_callback(release_cached_info)) {
                loaded->Release();
                return E_OUTOFMEMORY;
            }
            cached_info.store(loaded, std::memory_order_release);
        }
    }
    *info = loaded;
    return S_OK;
}

} // namespace dravix
