// The module's entry point and the two class-object exports. Registration lives in registration.cpp.
#include "module.h"

#include "Dravix.h"

using namespace dravix;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        module_initialize(instance, LIBID_DRAVIXLib);
        // Nothing here cares about threads: keep thread creation and exit out of the module.
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        module_terminate();
        break;
    default:
        break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    for (ObjectMapEntry& entry : object_map()) {
        if (!IsEqualCLSID(clsid, *entry.clsid)) {
            continue;
        }
        IUnknown* class_object = entry.class_object.load(std::memory_order_acquire);
        if (class_object == nullptr) {
            // Made once and kept until the module terminates; the lock keeps two first callers
            // from making two.
            ModuleLockGuard guard;
            class_object = entry.class_object.load(std::memory_order_relaxed);
            if (class_object == nullptr) {
                const HRESULT hr = entry.create_class_object(&class_object);
                if (FAILED(hr)) {
                    return hr;
                }
                entry.class_object.store(class_object, std::memory_order_release);
            }
        }
        return class_object->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return module_lock_count() == 0 ? S_OK : S_FALSE;
}
