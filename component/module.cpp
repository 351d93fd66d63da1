// Module state and its lifetime from process attach to process detach.
#include "module.h"

namespace dravix {

namespace {

HMODULE the_module = nullptr;
const GUID* the_libid = &GUID_NULL;
LONG lock_count = 0;
LONG server_lock_count = 0; // the part of lock_count that LockServer holds
CRITICAL_SECTION module_lock_section;

// Termination callbacks: a fixed table, so registering one never allocates. Guarded by the module lock.
constexpr int max_termination_callbacks = 8;
void (*termination_callbacks[max_termination_callbacks])() = {};
int termination_callback_count = 0;

} // namespace

void module_initialize(HMODULE module, const GUID& libid) {
    the_module = module;
    the_libid = &libid;
    InitializeCriticalSection(&module_lock_section);
}

void module_terminate() {
    for (ObjectMapEntry& entry : object_map()) {
        if (IUnknown* class_object = entry.class_object.exchange(nullptr)) {
            class_object->Release();
        }
    }
    while (termination_callback_count > 0) {
        termination_callbacks[--termination_callback_count]();
    }
    DeleteCriticalSection(&module_lock_section);
}

HMODULE module_handle() {
    return the_module;
}

const GUID& module_libid() {
    return *the_libid;
}

void module_lock() {
    InterlockedIncrement(&lock_count);
}

void module_unlock() {
    InterlockedDecrement(&lock_count);
}

LONG module_lock_count() {
    return InterlockedCompareExchange(&lock_count, 0, 0);
}

void module_lock_server(bool lock) {
    if (lock) {
        InterlockedIncrement(&server_lock_count);
        module_lock();
        return;
    }
    // Take one server lock back only if there is one, even against a concurrent caller.
    LONG current = InterlockedCompareExchange(&server_lock_count, 0, 0);
    while (current > 0) {
        const LONG seen = InterlockedCompareExchange(&server_lock_count, current - 1, current);
        if (seen == current) {
            module_unlock();
            return;
        }
        current = seen;
    }
}

bool add_termination_callback(void (*callback)()) {
    ModuleLockGuard guard;
    if (termination_callback_count == max_termination_callbacks) {
        return false;
    }
    termination_callbacks[termination_callback_count++] = callback;
    return true;
}

ModuleLockGuard::ModuleLockGuard() {
    EnterCriticalSection(&module_lock_section);
}

ModuleLockGuard::~ModuleLockGuard() {
    LeaveCriticalSection(&module_lock_section);
}

HRESULT module_file_path(std::wstring& path) {
    // GetModuleFileNameW truncates silently when the buffer is too small: grow until it fits.
    DWORD capacity = MAX_PATH;
    for (;;) {
        path.resize(capacity);
        const DWORD length = GetModuleFileNameW(the_module, path.data(), capacity);
        if (length == 0) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
        if (length < capacity) {
            path.resize(length);
            return S_OK;
        }
        if (capacity >= 32768) {
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        capacity *= 2;
    }
}

} // namespace dravix
