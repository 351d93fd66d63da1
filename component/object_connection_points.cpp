// IConnectionPointContainer: _IDravixEvents is the default source interface, but no event is ever
// sent, so the container holds no connection point at all.
#include "dravix_object.h"

#include "empty_connection_point_enumerator.h"

#include <olectl.h>

namespace dravix {

HRESULT DravixObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points == nullptr) {
        return E_POINTER;
    }
    return create_empty_connection_point_enumerator(points);
}

HRESULT DravixObject::FindConnectionPoint(REFIID /*iid*/, IConnectionPoint** point) {
    if (point == nullptr) {
        return E_POINTER;
    }
    *point = nullptr;
    return CONNECT_E_NOCONNECTION;
}

} // namespace dravix
