// The class object of a class in the object map: an IClassFactory over its creation function.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace dravix {

// Creates an instance, stand-alone when `outer` is null or as the inner object of an aggregate, and
// returns the interface `iid` of it (the inner unknown when aggregated). `object` is valid and null.
using CreateInstanceFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

// Makes a class factory over `create`; `class_object` receives the module's own reference, which
// does not count as a module lock.
HRESULT create_class_factory(CreateInstanceFunction create, IUnknown** class_object);

} // namespace dravix
