// The sixteen result images: array copies through IDravix, pointers lent into the engine through
// _IDravix. Every member is one row of the table below.
#include "dravix_object.h"

#include "error_info.h"
#include "messages.h"
#include "result_array.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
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
// An image's byte count, columns x lines x element size, cannot wrap: the engine holds no image larger
// than this, of elements of at most 4 bytes.
static_assert(static_cast<std::uint64_t>(max_image_pixels) * sizeof(float) <= SIZE_MAX);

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

// The row of the table that serves `property`. A name the table lacks is no constant, so a member
// that names one does not compile.
consteval std::size_t row_of(std::wstring_view property) {
    for (std::size_t row = 0; row < std::size(served_images); ++row) {
        if (property == served_images[row].property) {
            return row;
        }
    }
    throw "no result image of that name";
}

} // namespace

HRESULT DravixObject::copy_image(std::size_t served, VARIANT* value) {
    const HRESULT hr = require_current_images();
    if (FAILED(hr)) {
        return hr;
    }
    if (value == nullptr) {
        return refuse(messages::internal_pointer_error, E_POINTER);
    }
    const ServedImage& row = served_images[served];
    // Sized from the image itself, so the copy never runs past it.
    const ImageBlock image = row.image(engine_);
    SAFEARRAYBOUND bounds[2] = {
        {static_cast<ULONG>(image.columns), 1}, // dimension 1: columns
        {static_cast<ULONG>(image.lines), 1},   // dimension 2: lines
    };
    const std::size_t bytes =
        static_cast<std::size_t>(image.columns) * static_cast<std::size_t>(image.lines) * image.element_size;
    return return_new_array(row.element_type, bounds, image.data, bytes, value);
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
    return copy_image(row_of(L"timederiv"), value);
}

HRESULT DravixObject::get_spacesmooth(VARIANT* value) {
    return copy_image(row_of(L"spacesmooth"), value);
}

HRESULT DravixObject::get_timesmooth(VARIANT* value) {
    return copy_image(row_of(L"timesmooth"), value);
}

HRESULT DravixObject::get_horzderiv(VARIANT* value) {
    return copy_image(row_of(L"horzderiv"), value);
}

HRESULT DravixObject::get_vertderiv(VARIANT* value) {
    return copy_image(row_of(L"vertderiv"), value);
}

HRESULT DravixObject::get_horzflow(VARIANT* value) {
    return copy_image(row_of(L"horzflow"), value);
}

HRESULT DravixObject::get_vertflow(VARIANT* value) {
    return copy_image(row_of(L"vertflow"), value);
}

HRESULT DravixObject::get_validdatamask(VARIANT* value) {
    return copy_image(row_of(L"validdatamask"), value);
}

HRESULT DravixObject::get_squaredtimederiv(VARIANT* value) {
    return copy_image(row_of(L"squaredtimederiv"), value);
}

HRESULT DravixObject::get_squaredhorzderiv(VARIANT* value) {
    return copy_image(row_of(L"squaredhorzderiv"), value);
}

HRESULT DravixObject::get_squaredvertderiv(VARIANT* value) {
    return copy_image(row_of(L"squaredvertderiv"), value);
}

HRESULT DravixObject::get_squaredgradient(VARIANT* value) {
    return copy_image(row_of(L"squaredgradient"), value);
}

HRESULT DravixObject::get_flowmagnitude(VARIANT* value) {
    return copy_image(row_of(L"flowmagnitude"), value);
}

HRESULT DravixObject::get_horztimederiv(VARIANT* value) {
    return copy_image(row_of(L"horztimederiv"), value);
}

HRESULT DravixObject::get_verttimederiv(VARIANT* value) {
    return copy_image(row_of(L"verttimederiv"), value);
}

HRESULT DravixObject::get_horzvertderiv(VARIANT* value) {
    return copy_image(row_of(L"horzvertderiv"), value);
}

// _IDravix: lent pointers, in the interface's slot order.

HRESULT DravixObject::_get_flowmagnitude(float** image) {
    return lend_image<row_of(L"flowmagnitude")>(image);
}

HRESULT DravixObject::_get_horzflow(float** image) {
    return lend_image<row_of(L"horzflow")>(image);
}

HRESULT DravixObject::_get_vertflow(float** image) {
    return lend_image<row_of(L"vertflow")>(image);
}

HRESULT DravixObject::_get_spacesmooth(short** image) {
    return lend_image<row_of(L"spacesmooth")>(image);
}

HRESULT DravixObject::_get_timesmooth(short** image) {
    return lend_image<row_of(L"timesmooth")>(image);
}

HRESULT DravixObject::_get_horzderiv(short** image) {
    return lend_image<row_of(L"horzderiv")>(image);
}

HRESULT DravixObject::_get_vertderiv(short** image) {
    return lend_image<row_of(L"vertderiv")>(image);
}

HRESULT DravixObject::_get_timederiv(short** image) {
    return lend_image<row_of(L"timederiv")>(image);
}

HRESULT DravixObject::_get_horztimederiv(short** image) {
    return lend_image<row_of(L"horztimederiv")>(image);
}

HRESULT DravixObject::_get_verttimederiv(short** image) {
    return lend_image<row_of(L"verttimederiv")>(image);
}

HRESULT DravixObject::_get_horzvertderiv(short** image) {
    return lend_image<row_of(L"horzvertderiv")>(image);
}

HRESULT DravixObject::_get_squaredhorzderiv(short** image) {
    return lend_image<row_of(L"squaredhorzderiv")>(image);
}

HRESULT DravixObject::_get_squaredvertderiv(short** image) {
    return lend_image<row_of(L"squaredvertderiv")>(image);
}

HRESULT DravixObject::_get_squaredtimederiv(short** image) {
    return lend_image<row_of(L"squaredtimederiv")>(image);
}

HRESULT DravixObject::_get_squaredgradient(short** image) {
    return lend_image<row_of(L"squaredgradient")>(image);
}

HRESULT DravixObject::_get_validdatamask(unsigned char** image) {
    return lend_image<row_of(L"validdatamask")>(image);
}

} // namespace dravix
