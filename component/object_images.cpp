// The sixteen result images: array copies through IDravix, pointers lent into the engine through
// _IDravix. Each member names its row of the engine's image table (dravix/images.h), which gives the
// element type of the array and of the raw pointer.
#include "dravix_object.h"

#include "error_info.h"
#include "messages.h"
#include "result_array.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace dravix {

namespace {

// The array element type of each engine element type.
constexpr VARTYPE array_type(ElementType element) {
    switch (element) {
    case ElementType::u8:
        return VT_UI1;
    case ElementType::s16:
        return VT_I2;
    case ElementType::f32:
        break;
    }
    return VT_R4;
}

// The raw methods' element types are the engine's.
static_assert(std::is_same_v<unsigned char, std::uint8_t>);
static_assert(std::is_same_v<short, std::int16_t>);
// An image's byte count, columns x lines x element size, cannot wrap: the engine holds no image larger
// than this, of elements of at most 4 bytes.
static_assert(static_cast<std::uint64_t>(max_image_pixels) * sizeof(float) <= SIZE_MAX);

} // namespace

template <ImageId image>
HRESULT DravixObject::copy_image(VARIANT* value) {
    const HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        return hr;
    }
    if (value == nullptr) {
        return refuse(messages::internal_pointer_error, E_POINTER);
    }
    // Through the read-only view, which leaves in place the sums the statistics keep of the image.
    // Sized from the image itself, so the copy never runs past it.
    const auto view = engine_.view<image>();
    SAFEARRAYBOUND bounds[2] = {
        {static_cast<ULONG>(view.width), 1},  // dimension 1: columns
        {static_cast<ULONG>(view.height), 1}, // dimension 2: lines
    };
    return return_new_array(array_type(info_of(image).element),
                            bounds,
                            view.data,
                            view.pixel_count() * sizeof(*view.data),
                            value);
}

template <ImageId image, typename T>
HRESULT DravixObject::lend_image(T** lent) {
    static_assert(std::is_same_v<T, image_element_t<image>>,
                  "the raw method's element type is not the image's");
    if (lent == nullptr) {
        return E_POINTER;
    }
    const HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        *lent = nullptr;
        return hr;
    }
    // A lent pointer may be written through until the next frame: it is the engine's writable view,
    // so the statistics that read the image read what the client left there, not sums the frame
    // accumulated before.
    *lent = engine_.writable(engine_.view<image>()).data;
    return S_OK;
}

// IDravix: copies.

HRESULT DravixObject::get_timederiv(VARIANT* value) {
    return copy_image<ImageId::timederiv>(value);
}

HRESULT DravixObject::get_spacesmooth(VARIANT* value) {
    return copy_image<ImageId::spacesmooth>(value);
}

HRESULT DravixObject::get_timesmooth(VARIANT* value) {
    return copy_image<ImageId::timesmooth>(value);
}

HRESULT DravixObject::get_horzderiv(VARIANT* value) {
    return copy_image<ImageId::horzderiv>(value);
}

HRESULT DravixObject::get_vertderiv(VARIANT* value) {
    return copy_image<ImageId::vertderiv>(value);
}

HRESULT DravixObject::get_horzflow(VARIANT* value) {
    return copy_image<ImageId::horzflow>(value);
}

HRESULT DravixObject::get_vertflow(VARIANT* value) {
    return copy_image<ImageId::vertflow>(value);
}

HRESULT DravixObject::get_validdatamask(VARIANT* value) {
    return copy_image<ImageId::validdatamask>(value);
}

HRESULT DravixObject::get_squaredtimederiv(VARIANT* value) {
    return copy_image<ImageId::squaredtimederiv>(value);
}

HRESULT DravixObject::get_squaredhorzderiv(VARIANT* value) {
    return copy_image<ImageId::squaredhorzderiv>(value);
}

HRESULT DravixObject::get_squaredvertderiv(VARIANT* value) {
    return copy_image<ImageId::squaredvertderiv>(value);
}

HRESULT DravixObject::get_squaredgradient(VARIANT* value) {
    return copy_image<ImageId::squaredgradient>(value);
}

HRESULT DravixObject::get_flowmagnitude(VARIANT* value) {
    return copy_image<ImageId::flowmagnitude>(value);
}

HRESULT DravixObject::get_horztimederiv(VARIANT* value) {
    return copy_image<ImageId::horztimederiv>(value);
}

HRESULT DravixObject::get_verttimederiv(VARIANT* value) {
    return copy_image<ImageId::verttimederiv>(value);
}

HRESULT DravixObject::get_horzvertderiv(VARIANT* value) {
    return copy_image<ImageId::horzvertderiv>(value);
}

// _IDravix: lent pointers, in the interface's slot order.

HRESULT DravixObject::_get_flowmagnitude(float** image) {
    return lend_image<ImageId::flowmagnitude>(image);
}

HRESULT DravixObject::_get_horzflow(float** image) {
    return lend_image<ImageId::horzflow>(image);
}

HRESULT DravixObject::_get_vertflow(float** image) {
    return lend_image<ImageId::vertflow>(image);
}

HRESULT DravixObject::_get_spacesmooth(short** image) {
    return lend_image<ImageId::spacesmooth>(image);
}

HRESULT DravixObject::_get_timesmooth(short** image) {
    return lend_image<ImageId::timesmooth>(image);
}

HRESULT DravixObject::_get_horzderiv(short** image) {
    return lend_image<ImageId::horzderiv>(image);
}

HRESULT DravixObject::_get_vertderiv(short** image) {
    return lend_image<ImageId::vertderiv>(image);
}

HRESULT DravixObject::_get_timederiv(short** image) {
    return lend_image<ImageId::timederiv>(image);
}

HRESULT DravixObject::_get_horztimederiv(short** image) {
    return lend_image<ImageId::horztimederiv>(image);
}

HRESULT DravixObject::_get_verttimederiv(short** image) {
    return lend_image<ImageId::verttimederiv>(image);
}

HRESULT DravixObject::_get_horzvertderiv(short** image) {
    return lend_image<ImageId::horzvertderiv>(image);
}

HRESULT DravixObject::_get_squaredhorzderiv(short** image) {
    return lend_image<ImageId::squaredhorzderiv>(image);
}

HRESULT DravixObject::_get_squaredvertderiv(short** image) {
    return lend_image<ImageId::squaredvertderiv>(image);
}

HRESULT DravixObject::_get_squaredtimederiv(short** image) {
    return lend_image<ImageId::squaredtimederiv>(image);
}

HRESULT DravixObject::_get_squaredgradient(short** image) {
    return lend_image<ImageId::squaredgradient>(image);
}

HRESULT DravixObject::_get_validdatamask(unsigned char** image) {
    return lend_image<ImageId::validdatamask>(image);
}

} // namespace dravix
