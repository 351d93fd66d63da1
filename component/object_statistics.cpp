// Region statistics and the affine motion model through IDravix. Not built yet: every method answers
// E_NOTIMPL until the engine's statistics are served.
#include "dravix_object.h"

namespace dravix {

HRESULT DravixObject::adjust_affine_model(VARIANT* /*params*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_flow_mean(VARIANT* /*mean*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_flow_var(VARIANT* /*var*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_spatial_mean(VARIANT* /*mean*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_spatial_var(VARIANT* /*var*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_energy_statistics(VARIANT* /*stats*/) {
    return E_NOTIMPL;
}

} // namespace dravix
