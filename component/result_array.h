// How every result leaves the component through IDravix: a new SAFEARRAY, which the caller owns, in the
// caller's VARIANT.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <span>

namespace dravix {

// Clears `result`, releasing what it held, then puts in it a new array of `element_type` with
// `bounds` (dimension 1 first) filled with the `bytes` at `data`, which must be exactly the array's
// data block. A VARIANT that cannot be cleared is left as it was and VariantClear's failure returned;
// when the array cannot be made, `result` is left empty and the call returns E_OUTOFMEMORY. Both
// failures are recorded.
HRESULT return_new_array(VARTYPE element_type,
                         std::span<SAFEARRAYBOUND> bounds,
                         const void* data,
                         std::size_t bytes,
                         VARIANT* result);

} // namespace dravix
