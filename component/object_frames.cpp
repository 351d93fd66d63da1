// Frame submission through IDravix (a VARIANT holding a two-dimensional byte SAFEARRAY) and _IDravix
// (a plain byte pointer). Both doors hand the caller's bytes to the engine through a descriptor; no
// pixel is copied on the way in.
#include "dravix_object.h"
#include "engine_codes.h"

#include "error_info.h"
#include "messages.h"

namespace dravix {

namespace {

// The array a frame VARIANT holds, and its element type: the VARIANT's type less VT_ARRAY and
// VT_BYREF.
struct FrameArray {
    SAFEARRAY* array = nullptr;
    VARTYPE element_type = VT_EMPTY;
};

// The array of a frame VARIANT that holds one by value or by reference (VT_BYREF | VT_ARRAY);
// null when there is none. A reference is followed only after its own null check: it is never read
// as if it were the array.
FrameArray frame_array_of(const VARIANT& frame) {
    const VARTYPE type = V_VT(&frame);
    if ((type & VT_ARRAY) == 0) {
        return {};
    }
    if ((type & VT_BYREF) != 0) {
        SAFEARRAY** reference = V_ARRAYREF(&frame);
        return {reference != nullptr ? *reference : nullptr,
                static_cast<VARTYPE>(type & ~(VT_ARRAY | VT_BYREF))};
    }
    return {V_ARRAY(&frame), static_cast<VARTYPE>(type & ~VT_ARRAY)};
}

} // namespace

HRESULT DravixObject::process_data(VARIANT img) {
    // The object's state first, whatever the argument holds.
    HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        return hr;
    }
    // Scripting hosts pass an [in] VARIANT as a reference to their own variable: one level is
    // followed. A reference to a reference fails the array check below.
    const VARIANT* frame = &img;
    if (V_VT(&img) == (VT_BYREF | VT_VARIANT)) {
        frame = V_VARIANTREF(&img);
        if (frame == nullptr) {
            return refuse(messages::invalid_input_argument, E_INVALIDARG);
        }
    }
    // An array, by value or by reference.
    if (V_VT(frame) == VT_EMPTY) {
        return refuse(messages::invalid_input_argument, E_INVALIDARG);
    }
    const FrameArray found = frame_array_of(*frame);
    if (found.array == nullptr) {
        return refuse(messages::invalid_input_argument, E_INVALIDARG);
    }
    // Bytes, signed or not, and an array that really holds one byte per element whatever the
    // VARIANT claims.
    if ((found.element_type != VT_UI1 && found.element_type != VT_I1) ||
        SafeArrayGetElemsize(found.array) != 1) {
        return refuse(messages::invalid_data_type, E_INVALIDARG);
    }
    // A matrix.
    if (SafeArrayGetDim(found.array) != 2) {
        return refuse(messages::invalid_matrix_dimension, E_INVALIDARG);
    }
    // The descriptor keeps its bounds last dimension first, so entry 1 is dimension 1 (columns) and
    // entry 0 dimension 2 (lines). Only the counts are compared; the lower bounds do not matter, and
    // nothing is computed from them that could overflow. The size is positive here.
    const SAFEARRAYBOUND* bounds = found.array->rgsabound;
    if (bounds[1].cElements != static_cast<ULONG>(columns_) ||
        bounds[0].cElements != static_cast<ULONG>(lines_)) {
        return refuse(messages::incompatible_image_size, E_INVALIDARG);
    }
    // The raw door takes it from here, through the object's own _IDravix.
    void* data = nullptr;
    // The runtime refuses an array whose lock count is at its maximum; so does a hand-built
    // descriptor with that count. The caller's array is the argument at fault.
    if (FAILED(SafeArrayAccessData(found.array, &data))) {
        return refuse(messages::array_not_lockable, E_INVALIDARG);
    }
    _IDravix* const raw = this;
    hr = raw->_process_data(static_cast<unsigned char*>(data));
    SafeArrayUnaccessData(found.array);
    return hr;
}

HRESULT DravixObject::_process_data(unsigned char* img) {
    if (img == nullptr) {
        return refuse(messages::internal_pointer_error, E_POINTER);
    }
    // Without an engine there are no images to write, and after a size change they no longer match
    // the frame the caller describes: either way nothing is touched.
    const HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        return hr;
    }
    const FrameDescriptor frame = describe_word_rows(columns_, lines_, img);
    // The engine was configured with this size, so it takes the frame; a refusal would mean the two
    // had drifted apart.
    return engine_.process_frame(frame) ? S_OK : E_UNEXPECTED;
}

} // namespace dravix
