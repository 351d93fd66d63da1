// The sixteen result images: array copies through IDravix, pointers lent into the engine through
// _IDravix. The members are written from the served images' list (DRAVIX_SERVED_IMAGES,
// dravix/images.h); each image's row of the image table gives the element type of the array and of
// the raw pointer.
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

// IDravix's copy and _IDravix's lent pointer of each served image (dravix/images.h). The raw
// methods' element types are the engine's (checked above), so the overrides match the IDL's.
#define DRAVIX_IMAGE_BODIES(name, dispid, raw_slot)                                                          \
    HRESULT DravixObject::get_##name(VARIANT* value) {                                                       \
        return copy_image<ImageId::name>(value);                                                             \
    }                                                                                                        \
    HRESULT DravixObject::_get_##name(image_element_t<ImageId::name>** image) {                              \
        return lend_image<ImageId::name>(image);                                                             \
    }
DRAVIX_SERVED_IMAGES(DRAVIX_IMAGE_BODIES)
#undef DRAVIX_IMAGE_BODIES

} // namespace dravix
