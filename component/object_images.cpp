// The sixteen result images: array copies through IDravix, pointers lent into the engine through
// _IDravix. Every member is one row of the table below.
#include "dravix_object.h"

#include "error_info.h"
#include "messages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dravix {

namespace {

// The engine's element type behind each array element type of a result.
template <VARTYPE element_type>
struct Element;
template <>
struct Element<VT_UI1> {
    using type = unsigned char;
};
template <>
struct Element<VT_I2> {
    using type = short;
};
template <>
struct Element<VT_R4> {
    using type = float;
};
static_assert(std::is_same_v<Element<VT_UI1>::type, std::uint8_t>);
static_assert(std::is_same_v<Element<VT_I2>::type, std::int16_t>);

// One engine image as its block of elements and its own size.
struct ImageBlock {
    const void* data;
    std::int32_t columns;
    std::int32_t lines;
    std::size_t element_size;
};

// The block of the image that `view` names; it compiles only when the image's elements are those of
// `element_type`. The engine's const views: reading an image through them leaves in place the sums its
// statistics keep of it, which its writable views would drop.
template <VARTYPE element_type,
          ImageView<const typename Element<element_type>::type> (FlowEngine::*view)() const>
ImageBlock block_of(const FlowEngine& engine) {
    const auto image = (engine.*view)();
    return {image.data, image.width, image.height, sizeof(typename Element<element_type>::type)};
}

struct ServedImage {
    const wchar_t* property; // the IDravix property; the _IDravix method is "_get_" and the same name
    DISPID dispid;
    VARTYPE element_type; // of the property's array
    ImageBlock (*image)(const FlowEngine&);
};

// Mirrors the result properties of Dravix.idl, in DISPID order, and the engine image each serves.
// Columns: property, DISPID, array element type, engine image.
constexpr ServedImage served_images[] = {
    {L"timederiv", 10, VT_I2, &block_of<VT_I2, &FlowEngine::timederiv>},
    {L"spacesmooth", 11, VT_I2, &block_of<VT_I2, &FlowEngine::spacesmooth>},
    {L"timesmooth", 12, VT_I2, &block_of<VT_I2, &FlowEngine::timesmooth>},
    {L"horzderiv", 13, VT_I2, &block_of<VT_I2, &FlowEngine::horzderiv>},
    {L"vertderiv", 14, VT_I2, &block_of<VT_I2, &FlowEngine::vertderiv>},
    {L"horzflow", 15, VT_R4, &block_of<VT_R4, &FlowEngine::horzflow>},
    {L"vertflow", 16, VT_R4, &block_of<VT_R4, &FlowEngine::vertflow>},
    {L"validdatamask", 17, VT_UI1, &block_of<VT_UI1, &FlowEngine::validdatamask>},
    {L"squaredtimederiv", 18, VT_I2, &block_of<VT_I2, &FlowEngine::squaredtimederiv>},
    {L"squaredhorzderiv", 19, VT_I2, &block_of<VT_I2, &FlowEngine::squaredhorzderiv>},
    {L"squaredvertderiv", 20, VT_I2, &block_of<VT_I2, &FlowEngine::squaredvertderiv>},
    {L"squaredgradient", 21, VT_I2, &block_of<VT_I2, &FlowEngine::squaredgradient>},
    {L"flowmagnitude", 22, VT_R4, &block_of<VT_R4, &FlowEngine::flowmagnitude>},
    {L"horztimederiv", 33, VT_I2, &block_of<VT_I2, &FlowEngine::horztimederiv>},
    {L"verttimederiv", 34, VT_I2, &block_of<VT_I2, &FlowEngine::verttimederiv>},
    {L"horzvertderiv", 35, VT_I2, &block_of<VT_I2, &FlowEngine::horzvertderiv>},
};

// Row numbers of the table, named for the members below. Keep in the table's order.
enum Served : std::size_t {
    timederiv_image,
    spacesmooth_image,
    timesmooth_image,
    horzderiv_image,
    vertderiv_image,
    horzflow_image,
    vertflow_image,
    validdatamask_image,
    squaredtimederiv_image,
    squaredhorzderiv_image,
    squaredvertderiv_image,
    squaredgradient_image,
    flowmagnitude_image,
    horztimederiv_image,
    verttimederiv_image,
    horzvertderiv_image,
    served_image_count
};
static_assert(served_image_count == std::size(served_images));

} // namespace

HRESULT DravixObject::copy_image(std::size_t served, VARIANT* value) {
    HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        return hr;
    }
    if (value == nullptr) {
        return refuse(messages::internal_pointer_error, E_POINTER);
    }
    // Releases an earlier result the caller handed back; a VARIANT it cannot clear is left alone.
    hr = VariantClear(value);
    if (FAILED(hr)) {
        return hr;
    }
    const ServedImage& row = served_images[served];
    // Sized from the image itself, so the copy never runs past it.
    const ImageBlock image = row.image(engine_);
    SAFEARRAYBOUND bounds[2] = {
        {static_cast<ULONG>(image.columns), 1}, // dimension 1: columns
        {static_cast<ULONG>(image.lines), 1},   // dimension 2: lines
    };
    SAFEARRAY* array = SafeArrayCreate(row.element_type, 2, bounds);
    if (array == nullptr) {
        return E_OUTOFMEMORY;
    }
    void* data = nullptr;
    hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    // The engine caps an image at 2^28 elements of at most 4 bytes: the product fits any size_t.
    const std::size_t bytes =
        static_cast<std::size_t>(image.columns) * static_cast<std::size_t>(image.lines) * image.element_size;
    std::memcpy(data, image.data, bytes);
    SafeArrayUnaccessData(array);
    V_VT(value) = static_cast<VARTYPE>(VT_ARRAY | row.element_type);
    V_ARRAY(value) = array;
    return S_OK;
}

template <std::size_t served, typename T>
HRESULT DravixObject::lend_image(T** image) {
    static_assert(std::is_same_v<T, typename Element<served_images[served].element_type>::type>,
                  "the raw method's element type is not the image's");
    if (image == nullptr) {
        return E_POINTER;
    }
    const HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        *image = nullptr;
        return hr;
    }
    // The raw interface lends the image as T* (its signature is fixed), but clients must only read
    // through it: the engine's statistics keep sums of these images and do not see such writes.
    *image = static_cast<T*>(const_cast<void*>(served_images[served].image(engine_).data));
    return S_OK;
}

// IDravix: copies.

HRESULT DravixObject::get_timederiv(VARIANT* value) {
    return copy_image(timederiv_image, value);
}

HRESULT DravixObject::get_spacesmooth(VARIANT* value) {
    return copy_image(spacesmooth_image, value);
}

HRESULT DravixObject::get_timesmooth(VARIANT* value) {
    return copy_image(timesmooth_image, value);
}

HRESULT DravixObject::get_horzderiv(VARIANT* value) {
    return copy_image(horzderiv_image, value);
}

HRESULT DravixObject::get_vertderiv(VARIANT* value) {
    return copy_image(vertderiv_image, value);
}

HRESULT DravixObject::get_horzflow(VARIANT* value) {
    return copy_image(horzflow_image, value);
}

HRESULT DravixObject::get_vertflow(VARIANT* value) {
    return copy_image(vertflow_image, value);
}

HRESULT DravixObject::get_validdatamask(VARIANT* value) {
    return copy_image(validdatamask_image, value);
}

HRESULT DravixObject::get_squaredtimederiv(VARIANT* value) {
    return copy_image(squaredtimederiv_image, value);
}

HRESULT DravixObject::get_squaredhorzderiv(VARIANT* value) {
    return copy_image(squaredhorzderiv_image, value);
}

HRESULT DravixObject::get_squaredvertderiv(VARIANT* value) {
    return copy_image(squaredvertderiv_image, value);
}

HRESULT DravixObject::get_squaredgradient(VARIANT* value) {
    return copy_image(squaredgradient_image, value);
}

HRESULT DravixObject::get_flowmagnitude(VARIANT* value) {
    return copy_image(flowmagnitude_image, value);
}

HRESULT DravixObject::get_horztimederiv(VARIANT* value) {
    return copy_image(horztimederiv_image, value);
}

HRESULT DravixObject::get_verttimederiv(VARIANT* value) {
    return copy_image(verttimederiv_image, value);
}

HRESULT DravixObject::get_horzvertderiv(VARIANT* value) {
    return copy_image(horzvertderiv_image, value);
}

// _IDravix: lent pointers, in the interface's slot order.

HRESULT DravixObject::_get_flowmagnitude(float** image) {
    return lend_image<flowmagnitude_image>(image);
}

HRESULT DravixObject::_get_horzflow(float** image) {
    return lend_image<horzflow_image>(image);
}

HRESULT DravixObject::_get_vertflow(float** image) {
    return lend_image<vertflow_image>(image);
}

HRESULT DravixObject::_get_spacesmooth(short** image) {
    return lend_image<spacesmooth_image>(image);
}

HRESULT DravixObject::_get_timesmooth(short** image) {
    return lend_image<timesmooth_image>(image);
}

HRESULT DravixObject::_get_horzderiv(short** image) {
    return lend_image<horzderiv_image>(image);
}

HRESULT DravixObject::_get_vertderiv(short** image) {
    return lend_image<vertderiv_image>(image);
}

HRESULT DravixObject::_get_timederiv(short** image) {
    return lend_image<timederiv_image>(image);
}

HRESULT DravixObject::_get_horztimederiv(short** image) {
    return lend_image<horztimederiv_image>(image);
}

HRESULT DravixObject::_get_verttimederiv(short** image) {
    return lend_image<verttimederiv_image>(image);
}

HRESULT DravixObject::_get_horzvertderiv(short** image) {
    return lend_image<horzvertderiv_image>(image);
}

HRESULT DravixObject::_get_squaredhorzderiv(short** image) {
    return lend_image<squaredhorzderiv_image>(image);
}

HRESULT DravixObject::_get_squaredvertderiv(short** image) {
    return lend_image<squaredvertderiv_image>(image);
}

HRESULT DravixObject::_get_squaredtimederiv(short** image) {
    return lend_image<squaredtimederiv_image>(image);
}

HRESULT DravixObject::_get_squaredgradient(short** image) {
    return lend_image<squaredgradient_image>(image);
}

HRESULT DravixObject::_get_validdatamask(unsigned char** image) {
    return lend_image<validdatamask_image>(image);
}

} // namespace dravix
