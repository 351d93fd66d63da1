// The sixteen result images: array copies through IDravix, lent pointers through _IDravix. Not built
// yet: every member answers E_NOTIMPL until result images are served.
#include "dravix_object.h"

namespace dravix {

HRESULT DravixObject::get_timederiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_spacesmooth(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_timesmooth(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_horzderiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_vertderiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_horzflow(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_vertflow(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_validdatamask(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_squaredtimederiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_squaredhorzderiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_squaredvertderiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_squaredgradient(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_flowmagnitude(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_horztimederiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_verttimederiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::get_horzvertderiv(VARIANT* /*value*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_flowmagnitude(float** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_horzflow(float** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_vertflow(float** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_spacesmooth(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_timesmooth(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_horzderiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_vertderiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_timederiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_horztimederiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_verttimederiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_horzvertderiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_squaredhorzderiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_squaredvertderiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_squaredtimederiv(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_squaredgradient(short** /*image*/) {
    return E_NOTIMPL;
}

HRESULT DravixObject::_get_validdatamask(unsigned char** /*image*/) {
    return E_NOTIMPL;
}

} // namespace dravix
