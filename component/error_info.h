// Refusals reach the client as the calling thread's COM error object.
#pragma once

#include <windows.h>

namespace dravix {

// Installs a new error object on the calling thread: GUID_NULL, the class's ProgID as the source
// and `message` (ANSI code page) as the description. When that cannot be done nothing is recorded;
// the caller returns its own HRESULT either way.
void record_error(const char* message);

// Records `message` and hands back `hr`, so that a refusal reads as one statement.
inline HRESULT refuse(const char* message, HRESULT hr) {
    record_error(message);
    return hr;
}

// The source is looked up in the registry once and kept (a lookup costs a thousand times the rest of
// a refusal); a failed lookup is not kept. Unregistration calls this, so that the next refusal looks
// again.
void forget_error_source();

} // namespace dravix
