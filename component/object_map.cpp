// The object map: the one class this module serves.
#include "module.h"

#include "class_factory.h"
#include "dravix_object.h"
#include "registration.h"
#include "resource.h"

namespace dravix {

namespace {

HRESULT update_codravix_registry(const RegistrationTarget& target, bool do_register) {
    return update_registry_from_resource(target, DRAVIX_IDR_REGISTRY_SCRIPT, CLSID_CoDravix, do_register);
}

HRESULT create_codravix_class_object(IUnknown** class_object) {
    return create_class_factory(DravixObject::create_instance, class_object);
}

// Not const: the class object slot starts null and module_terminate swaps it back to null,
// releasing the reference it held.
ObjectMapEntry entries[] = {
    {&CLSID_CoDravix, update_codravix_registry, create_codravix_class_object, {nullptr}},
};

} // namespace

// The span views the static array itself, so a change to an entry's slot is seen by later callers.
std::span<ObjectMapEntry> object_map() {
    return entries;
}

} // namespace dravix
