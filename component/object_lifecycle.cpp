// create_dravix and destroy_dravix: when the engine's images and kernels exist.
#include "dravix_object.h"

#include "engine_codes.h"

#include "error_info.h"
#include "messages.h"

namespace dravix {

HRESULT DravixObject::create_dravix() {
    if (created_) {
        return refuse(messages::already_initialized, E_FAIL);
    }
    // The object always holds rows of the two tables, so these checks guard against nothing but a
    // broken invariant; they stay as the last check before the engine is sized.
    const ModeName* timederivative = timederivative_mode_;
    if (timederivative == nullptr) {
        return refuse(messages::invalid_timederivative_mode, E_FAIL);
    }
    const ModeName* computation = computation_mode_;
    if (computation == nullptr) {
        return refuse(messages::invalid_computation_mode, E_FAIL);
    }
    // The engine refuses sizes it cannot hold, overflowing products included, and then holds nothing.
    if (!configure_from_codes(engine_,
                              columns_,
                              lines_,
                              BORDER_REPLICATE,
                              BORDER_SIDE_ALL,
                              0,
                              timederivative->engine_value,
                              computation->engine_value)) {
        return refuse(messages::engine_allocation_failed, E_OUTOFMEMORY);
    }
    created_ = true;
    critical_changed_ = false;
    return S_OK;
}

HRESULT DravixObject::destroy_dravix() {
    if (!created_) {
        // Succeeds all the same; the message tells a curious client why nothing happened.
        record_error(messages::not_created);
        return S_OK;
    }
    engine_.release_buffers();
    created_ = false;
    return S_OK;
}

HRESULT DravixObject::require_current_images() {
    if (!created_) {
        return refuse(messages::not_allocated, E_FAIL);
    }
    // The images keep the size of their creation, which the settings no longer describe.
    if (critical_changed_) {
        return refuse(messages::critical_properties_changed, E_FAIL);
    }
    return S_OK;
}

} // namespace dravix
