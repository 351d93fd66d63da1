// The type information behind IDispatch, loaded once from the registered type library.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace dravix {

// The type description of IDravix. Loaded on first use under the module lock, for the caller's
// locale (or, when the library is not registered for it, the library's own), and kept until the
// module terminates. The pointer is lent: the caller does not release it. Fails with the loading
// failure, for instance while the type library is not registered.
HRESULT dravix_type_info(LCID lcid, ITypeInfo** info);

} // namespace dravix
