// The members of the two interfaces as clients bind to them: vtable slot, dispatch identifier, kind,
// name and parameter. Mirrors Dravix.idl; the tests check the type library and IDispatch against it.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace dravix::test {

enum class Kind { get, put, method };

// How the one parameter is passed: not at all, by value in, or as an [out, retval] pointer.
enum class Passing { none, in, retval };

struct DispatchMember {
    int slot;
    DISPID dispid;
    Kind kind;
    const wchar_t* name;
    Passing passing;
    VARTYPE type;             // the parameter's type, behind the pointer for retval
    const wchar_t* parameter; // its name; property puts have none
};

// Columns: slot, dispid, kind, name, passing, type, parameter name. Keep in slot order.
inline constexpr DispatchMember idravix_members[] = {
    {7, 1, Kind::get, L"lines", Passing::retval, VT_I4, L"pVal"},
    {8, 1, Kind::put, L"lines", Passing::in, VT_I4, nullptr},
    {9, 2, Kind::get, L"columns", Passing::retval, VT_I4, L"pVal"},
    {10, 2, Kind::put, L"columns", Passing::in, VT_I4, nullptr},
    {11, 3, Kind::get, L"timederivative_mode", Passing::retval, VT_BSTR, L"pVal"},
    {12, 3, Kind::put, L"timederivative_mode", Passing::in, VT_BSTR, nullptr},
    {13, 4, Kind::get, L"computation_mode", Passing::retval, VT_BSTR, L"pVal"},
    {14, 4, Kind::put, L"computation_mode", Passing::in, VT_BSTR, nullptr},
    {15, 5, Kind::method, L"list_timederivative_modes", Passing::retval, VT_BSTR, L"modes"},
    {16, 6, Kind::method, L"list_computation_modes", Passing::retval, VT_BSTR, L"modes"},
    {17, 7, Kind::method, L"create_dravix", Passing::none, VT_EMPTY, nullptr},
    {18, 8, Kind::method, L"destroy_dravix", Passing::none, VT_EMPTY, nullptr},
    {19, 9, Kind::method, L"process_data", Passing::in, VT_VARIANT, L"img"},
    {20, 10, Kind::get, L"timederiv", Passing::retval, VT_VARIANT, L"pVal"},
    {21, 11, Kind::get, L"spacesmooth", Passing::retval, VT_VARIANT, L"pVal"},
    {22, 12, Kind::get, L"timesmooth", Passing::retval, VT_VARIANT, L"pVal"},
    {23, 13, Kind::get, L"horzderiv", Passing::retval, VT_VARIANT, L"pVal"},
    {24, 14, Kind::get, L"vertderiv", Passing::retval, VT_VARIANT, L"pVal"},
    {25, 15, Kind::get, L"horzflow", Passing::retval, VT_VARIANT, L"pVal"},
    {26, 16, Kind::get, L"vertflow", Passing::retval, VT_VARIANT, L"pVal"},
    {27, 17, Kind::get, L"validdatamask", Passing::retval, VT_VARIANT, L"pVal"},
    {28, 18, Kind::get, L"squaredtimederiv", Passing::retval, VT_VARIANT, L"pVal"},
    {29, 19, Kind::get, L"squaredhorzderiv", Passing::retval, VT_VARIANT, L"pVal"},
    {30, 20, Kind::get, L"squaredvertderiv", Passing::retval, VT_VARIANT, L"pVal"},
    {31, 21, Kind::get, L"squaredgradient", Passing::retval, VT_VARIANT, L"pVal"},
    {32, 22, Kind::get, L"flowmagnitude", Passing::retval, VT_VARIANT, L"pVal"},
    {33, 23, Kind::get, L"minvalidtimederiv", Passing::retval, VT_R4, L"pVal"},
    {34, 23, Kind::put, L"minvalidtimederiv", Passing::in, VT_R4, nullptr},
    {35, 24, Kind::get, L"minvalidgrad", Passing::retval, VT_R4, L"pVal"},
    {36, 24, Kind::put, L"minvalidgrad", Passing::in, VT_R4, nullptr},
    {37, 25, Kind::get, L"minvalidflowmag", Passing::retval, VT_R4, L"pVal"},
    {38, 25, Kind::put, L"minvalidflowmag", Passing::in, VT_R4, nullptr},
    {39, 26, Kind::method, L"adjust_affine_model", Passing::retval, VT_VARIANT, L"params"},
    {40, 27, Kind::method, L"get_flow_mean", Passing::retval, VT_VARIANT, L"mean"},
    {41, 28, Kind::method, L"get_flow_var", Passing::retval, VT_VARIANT, L"var"},
    {42, 29, Kind::method, L"get_spatial_mean", Passing::retval, VT_VARIANT, L"mean"},
    {43, 30, Kind::method, L"get_spatial_var", Passing::retval, VT_VARIANT, L"var"},
    {44, 31, Kind::get, L"timesmoothdecay", Passing::retval, VT_R4, L"pVal"},
    {45, 31, Kind::put, L"timesmoothdecay", Passing::in, VT_R4, nullptr},
    {46, 32, Kind::method, L"get_energy_statistics", Passing::retval, VT_VARIANT, L"stats"},
    {47, 33, Kind::get, L"horztimederiv", Passing::retval, VT_VARIANT, L"pVal"},
    {48, 34, Kind::get, L"verttimederiv", Passing::retval, VT_VARIANT, L"pVal"},
    {49, 35, Kind::get, L"horzvertderiv", Passing::retval, VT_VARIANT, L"pVal"},
};

struct RawMember {
    int slot;
    const wchar_t* name;
    // The parameter: img is an [in] byte pointer; every getter an [out] pointer to an image pointer.
    VARTYPE element;
    bool out;
};

// Columns: slot, name, element type, out. Keep in slot order; member id = 0x60010000 + slot - 3.
inline constexpr RawMember raw_members[] = {
    {3, L"_process_data", VT_UI1, false},
    {4, L"_get_flowmagnitude", VT_R4, true},
    {5, L"_get_horzflow", VT_R4, true},
    {6, L"_get_vertflow", VT_R4, true},
    {7, L"_get_spacesmooth", VT_I2, true},
    {8, L"_get_timesmooth", VT_I2, true},
    {9, L"_get_horzderiv", VT_I2, true},
    {10, L"_get_vertderiv", VT_I2, true},
    {11, L"_get_timederiv", VT_I2, true},
    {12, L"_get_horztimederiv", VT_I2, true},
    {13, L"_get_verttimederiv", VT_I2, true},
    {14, L"_get_horzvertderiv", VT_I2, true},
    {15, L"_get_squaredhorzderiv", VT_I2, true},
    {16, L"_get_squaredvertderiv", VT_I2, true},
    {17, L"_get_squaredtimederiv", VT_I2, true},
    {18, L"_get_squaredgradient", VT_I2, true},
    {19, L"_get_validdatamask", VT_UI1, true},
};

} // namespace dravix::test
