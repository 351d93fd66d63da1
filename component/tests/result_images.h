// The sixteen result images as clients see them: the IDravix property, its DISPID and array element
// type, the _IDravix method that lends the same image, and the engine image behind both. Mirrors the
// result properties of Dravix.idl and the accessors of flow_engine.h, independently of the
// component's own table.
#pragma once

#include "com_test_support.h"

#include <dravix/flow_engine.h>

#include <cstddef>
#include <string>

namespace dravix::test {

struct ResultImage {
    const char* name;
    DISPID dispid;
    HRESULT (STDMETHODCALLTYPE IDravix::*property)(VARIANT*);
    VARTYPE element_type;
    std::size_t element_size;
    // Calls the raw method with a poisoned out-pointer and hands back what it left there.
    HRESULT (*raw)(_IDravix* raw, void** image);
    // Calls the raw method with a null out-pointer.
    HRESULT (*raw_null)(_IDravix* raw);
    // The image of an engine of our own.
    const void* (*engine_image)(const FlowEngine& engine);
};

// One row: the raw method's pointer type is that of the engine image, so a row that pairs the wrong
// element type with an image does not compile.
// clang-format cannot lay out lambdas inside a macro.
// clang-format off
#define DRAVIX_RESULT_IMAGE(name, dispid, element_type, element)                                           \
    ResultImage{                                                                                           \
        #name, dispid, &IDravix::get_##name, element_type, sizeof(element),                                \
        [](_IDravix* raw, void** image) {                                                                  \
            element* lent = poisoned<element>();                                                           \
            const HRESULT hr = raw->_get_##name(&lent);                                                    \
            *image = lent;                                                                                 \
            return hr;                                                                                     \
        },                                                                                                 \
        [](_IDravix* raw) { return raw->_get_##name(nullptr); },                                           \
        [](const FlowEngine& engine) -> const void* {                                                      \
            const ImageView<const element> view = engine.name();                                           \
            return view.data;                                                                              \
        }}
// clang-format on

// Columns: property, DISPID, array element type, raw element type. In DISPID order.
inline const ResultImage result_images[] = {
    DRAVIX_RESULT_IMAGE(timederiv, 10, VT_I2, short),
    DRAVIX_RESULT_IMAGE(spacesmooth, 11, VT_I2, short),
    DRAVIX_RESULT_IMAGE(timesmooth, 12, VT_I2, short),
    DRAVIX_RESULT_IMAGE(horzderiv, 13, VT_I2, short),
    DRAVIX_RESULT_IMAGE(vertderiv, 14, VT_I2, short),
    DRAVIX_RESULT_IMAGE(horzflow, 15, VT_R4, float),
    DRAVIX_RESULT_IMAGE(vertflow, 16, VT_R4, float),
    DRAVIX_RESULT_IMAGE(validdatamask, 17, VT_UI1, unsigned char),
    DRAVIX_RESULT_IMAGE(squaredtimederiv, 18, VT_I2, short),
    DRAVIX_RESULT_IMAGE(squaredhorzderiv, 19, VT_I2, short),
    DRAVIX_RESULT_IMAGE(squaredvertderiv, 20, VT_I2, short),
    DRAVIX_RESULT_IMAGE(squaredgradient, 21, VT_I2, short),
    DRAVIX_RESULT_IMAGE(flowmagnitude, 22, VT_R4, float),
    DRAVIX_RESULT_IMAGE(horztimederiv, 33, VT_I2, short),
    DRAVIX_RESULT_IMAGE(verttimederiv, 34, VT_I2, short),
    DRAVIX_RESULT_IMAGE(horzvertderiv, 35, VT_I2, short),
};

#undef DRAVIX_RESULT_IMAGE

// The six statistics methods, in the interface's order: each answers a VARIANT array.
struct StatisticMethod {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IDravix::*call)(VARIANT*);
};
inline const StatisticMethod statistic_methods[] = {
    {"adjust_affine_model", &IDravix::adjust_affine_model},
    {"get_flow_mean", &IDravix::get_flow_mean},
    {"get_flow_var", &IDravix::get_flow_var},
    {"get_spatial_mean", &IDravix::get_spatial_mean},
    {"get_spatial_var", &IDravix::get_spatial_var},
    {"get_energy_statistics", &IDravix::get_energy_statistics},
};

// The row named `name`.
inline const ResultImage& result_image(const char* name) {
    for (const ResultImage& row : result_images) {
        if (std::string(row.name) == name) {
            return row;
        }
    }
    ADD_FAILURE() << "no result image " << name;
    return result_images[0];
}

} // namespace dravix::test
