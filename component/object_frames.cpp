// Frame submission through IDravix (a byte SAFEARRAY) and _IDravix (a plain byte pointer). Not built
// yet: both doors answer E_NOTIMPL until frame intake is wired to the engine.
#include "dravix_object.h"

namespace dravix {

HRESULT DravixObject::process_data(VARIANT /*img*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_process_data(unsigned char* /*img*/) {
    return E_NOTIMPL;
}

} // namespace dravix
