// The module's shared state: its handle, the lock count behind DllCanUnloadNow, the object map and
// the callbacks run when the module terminates. DllMain sets it up and tears it down.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <span>
#include <string>

namespace dravix {

struct RegistrationTarget;

// One class that the module serves: how to register it, how to make its class object, and the class
// object itself once the first DllGetClassObject has made it (the module's own reference).
struct ObjectMapEntry {
    const CLSID* clsid;
    // Writes (do_register true) or removes the class's registry entries under the target's classes key.
    HRESULT (*update_registry)(const RegistrationTarget& target, bool do_register);
    // Makes the class object and returns the module's reference to it.
    HRESULT (*create_class_object)(IUnknown** class_object);
    std::atomic<IUnknown*> class_object;
};

// The classes of this module (object_map.cpp).
std::span<ObjectMapEntry> object_map();

// Process attach and detach.
void module_initialize(HMODULE module, const GUID& libid);
void module_terminate();

HMODULE module_handle();
const GUID& module_libid();

// The lock count: one for each live object, connection-point enumerator, unmatched LockServer(TRUE)
// and class object referenced by a client. DllCanUnloadNow answers S_OK exactly when it is zero.
void module_lock();
void module_unlock();
LONG module_lock_count();

// IClassFactory::LockServer: TRUE adds a module lock, FALSE removes one that LockServer added. An
// unmatched FALSE changes nothing, so a client's extra call cannot unbalance the count.
void module_lock_server(bool lock);

// Runs `callback` when the module terminates, after the class objects are released, latest first.
// Returns false when the fixed table is full.
bool add_termination_callback(void (*callback)());

// The module-wide lock around the first creation of a class object or of the type information. Held
// for the life of the guard.
class ModuleLockGuard {
  public:
    ModuleLockGuard();
    ~ModuleLockGuard();
    ModuleLockGuard(const ModuleLockGuard&) = delete;
    ModuleLockGuard& operator=(const ModuleLockGuard&) = delete;
};

// The module's full file path. Grows its buffer past MAX_PATH when needed; may throw std::bad_alloc.
HRESULT module_file_path(std::wstring& path);

} // namespace dravix
