// IDravix settings: frame size, the two modes, the tuning values and the mode lists. A refused put
// records its message and leaves the stored value as it was.
#include "dravix_object.h"

#include "allocation_seam.h"
#include "error_info.h"
#include "messages.h"

namespace dravix {

namespace {

// The name of a mode as a new BSTR for the caller; E_OUTOFMEMORY, with the out-pointer null, when it
// cannot be allocated.
HRESULT copy_name(const ModeName* mode, BSTR* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = new_string(mode->name, static_cast<UINT>(std::wcslen(mode->name)));
    return *value != nullptr ? S_OK : refuse(messages::result_out_of_memory, E_OUTOFMEMORY);
}

HRESULT get_float(float stored, float* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = stored;
    return S_OK;
}

} // namespace

HRESULT DravixObject::get_lines(LONG* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = lines_;
    return S_OK;
}

HRESULT DravixObject::put_lines(LONG value) {
    if (value <= 0) {
        return refuse(messages::lines_not_positive, E_INVALIDARG);
    }
    // Critical even when unchanged: a created engine must be rebuilt before it takes frames again.
    lines_ = value;
    critical_changed_ = true;
    return S_OK;
}

HRESULT DravixObject::get_columns(LONG* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = columns_;
    return S_OK;
}

HRESULT DravixObject::put_columns(LONG value) {
    // Rows must be whole 32-bit words.
    if (value <= 0 || value % 4 != 0) {
        return refuse(messages::columns_not_multiple_of_4, E_INVALIDARG);
    }
    columns_ = value;
    critical_changed_ = true;
    return S_OK;
}

HRESULT DravixObject::put_mode(const ModeName*& stored, std::span<const ModeName> table, BSTR value) {
    // The state is tested first: while created, even the current name is refused.
    if (created_) {
        return refuse(messages::mode_while_created, E_FAIL);
    }
    const ModeName* mode = find_mode(table, value);
    if (mode == nullptr) {
        return refuse(messages::invalid_mode, E_FAIL);
    }
    stored = mode;
    return S_OK;
}

HRESULT DravixObject::get_timederivative_mode(BSTR* value) {
    return copy_name(timederivative_mode_, value);
}

HRESULT DravixObject::put_timederivative_mode(BSTR value) {
    return put_mode(timederivative_mode_, timederivative_modes(), value);
}

HRESULT DravixObject::get_computation_mode(BSTR* value) {
    return copy_name(computation_mode_, value);
}

HRESULT DravixObject::put_computation_mode(BSTR value) {
    return put_mode(computation_mode_, computation_modes(), value);
}

HRESULT DravixObject::list_timederivative_modes(BSTR* modes) {
    if (modes == nullptr) {
        return E_POINTER;
    }
    return list_modes(timederivative_modes(), modes);
}

HRESULT DravixObject::list_computation_modes(BSTR* modes) {
    if (modes == nullptr) {
        return E_POINTER;
    }
    return list_modes(computation_modes(), modes);
}

// One tuning value through the engine's rules (dravix/settings.h): a refused value records the
// setting's message and leaves every value as it was. The decay acts from the next create_dravix.
HRESULT DravixObject::put_setting(Setting setting, float value) {
    Settings next = engine_.settings();
    next.*info_of(setting).member = value;
    if (!engine_.set_settings(next)) {
        return refuse(info_of(setting).refusal, E_INVALIDARG);
    }
    return S_OK;
}

HRESULT DravixObject::get_setting(Setting setting, float* value) {
    return get_float(engine_.settings().*info_of(setting).member, value);
}

HRESULT DravixObject::get_minvalidtimederiv(float* value) {
    return get_setting(Setting::minvalidtimederiv, value);
}

HRESULT DravixObject::put_minvalidtimederiv(float value) {
    return put_setting(Setting::minvalidtimederiv, value);
}

HRESULT DravixObject::get_minvalidgrad(float* value) {
    return get_setting(Setting::minvalidgrad, value);
}

HRESULT DravixObject::put_minvalidgrad(float value) {
    return put_setting(Setting::minvalidgrad, value);
}

HRESULT DravixObject::get_minvalidflowmag(float* value) {
    return get_setting(Setting::minvalidflowmag, value);
}

HRESULT DravixObject::put_minvalidflowmag(float value) {
    return put_setting(Setting::minvalidflowmag, value);
}

HRESULT DravixObject::get_timesmoothdecay(float* value) {
    return get_setting(Setting::timesmoothdecay, value);
}

HRESULT DravixObject::put_timesmoothdecay(float value) {
    return put_setting(Setting::timesmoothdecay, value);
}

} // namespace dravix
