// An early-bound C++ client of Dravix: it creates the component through COM, sizes it for a small
// frame, submits a synthetic texture that moves one column to the right and half a row down per frame
// through process_data, and prints the mean flow and the fitted affine motion model.
//
// It binds to the declarations generated from Dravix.idl (Dravix.h and Dravix_i.c) and links against
// nothing of the component: COM loads Dravix.dll from its registration, or from the folder of the
// program when the program's manifest names the Dravix assembly. In the examples folder of the
// package, build it with MinGW-w64 (static, so that it needs none of MinGW's DLLs):
//
// clang-format off
//   MinGW: g++ -O2 -static -I../include moving_pattern.cpp ../include/Dravix_i.c -o moving_pattern.exe -lole32 -loleaut32 -luuid
//
// or with Visual C++, in a developer command prompt:
//
//   MSVC: cl /nologo /O2 /EHsc /I..\include moving_pattern.cpp ..\include\Dravix_i.c ole32.lib oleaut32.lib
// clang-format on
//
// Then either register the component (regsvr32 ..\bin\Dravix.dll, or regsvr32 /n /i:user for this
// user only) and run moving_pattern.exe, or use it without registration: copy moving_pattern.exe and
// registration-free\moving_pattern.exe.manifest into bin, beside Dravix.dll and Dravix.manifest, and
// run it there.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include "Dravix.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr LONG columns = 64; // a multiple of 4: rows are whole 32-bit words
constexpr LONG lines = 48;
constexpr int frames = 8;
// The motion of the texture, in pixels per frame; rows count downward.
constexpr double columns_per_frame = 1.0;
constexpr double rows_per_frame = 0.5;

// Prints what went wrong, with the message the component recorded, and says whether to go on.
bool succeeded(HRESULT hr, const char* call) {
    if (SUCCEEDED(hr)) {
        return true;
    }
    std::printf("%s failed: 0x%08lX", call, static_cast<unsigned long>(hr));
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
            std::printf(" (%ls)", description);
        }
        SysFreeString(description);
        info->Release();
    }
    std::printf("\n");
    return false;
}

// Frame t of the sequence: two sinusoids across the image, shifted by the motion so far.
void draw_frame(unsigned char* pixels, int t) {
    for (LONG y = 0; y < lines; ++y) {
        for (LONG x = 0; x < columns; ++x) {
            const double u = x - columns_per_frame * t;
            const double v = y - rows_per_frame * t;
            const double value = 128.0 + 60.0 * std::sin(0.3 * u) + 50.0 * std::cos(0.25 * v);
            pixels[y * columns + x] = static_cast<unsigned char>(std::lround(value));
        }
    }
}

// Submits frame t as a two-dimensional byte array: dimension 1 counts columns, dimension 2 lines, so
// the array's data block is the frame row after row.
bool submit_frame(IDravix* dravix, int t) {
    SAFEARRAYBOUND bounds[2] = {{columns, 0}, {lines, 0}};
    SAFEARRAY* frame = SafeArrayCreate(VT_UI1, 2, bounds);
    if (frame == nullptr) {
        std::printf("out of memory\n");
        return false;
    }
    void* data = nullptr;
    bool ok = succeeded(SafeArrayAccessData(frame, &data), "SafeArrayAccessData");
    if (ok) {
        draw_frame(static_cast<unsigned char*>(data), t);
        SafeArrayUnaccessData(frame);
        VARIANT img;
        VariantInit(&img);
        V_VT(&img) = VT_ARRAY | VT_UI1;
        V_ARRAY(&img) = frame;
        ok = succeeded(dravix->process_data(img), "process_data");
    }
    SafeArrayDestroy(frame);
    return ok;
}

// Owns one result VARIANT, so that an array a call left in it is freed on every path.
struct Result {
    VARIANT value;
    Result() { VariantInit(&value); }
    ~Result() { VariantClear(&value); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// The elements of a one-dimensional VT_R8 result, lower bound 1.
bool read_doubles(const VARIANT& result, double* values, LONG count) {
    if (V_VT(&result) != (VT_ARRAY | VT_R8) || SafeArrayGetDim(V_ARRAY(&result)) != 1) {
        std::printf("unexpected result type 0x%04X\n", V_VT(&result));
        return false;
    }
    for (LONG i = 1; i <= count; ++i) {
        if (!succeeded(SafeArrayGetElement(V_ARRAY(&result), &i, &values[i - 1]), "SafeArrayGetElement")) {
            return false;
        }
    }
    return true;
}

bool run(IDravix* dravix) {
    // "batch" takes the time derivative with the same kernel gain as the spatial ones, so the flow
    // reads in pixels per frame.
    BSTR all = SysAllocString(L"all");
    BSTR batch = SysAllocString(L"batch");
    const bool configured = succeeded(dravix->put_lines(lines), "put_lines") &&
                            succeeded(dravix->put_columns(columns), "put_columns") &&
                            succeeded(dravix->put_computation_mode(all), "put_computation_mode") &&
                            succeeded(dravix->put_timederivative_mode(batch), "put_timederivative_mode");
    SysFreeString(all);
    SysFreeString(batch);
    if (!configured || !succeeded(dravix->create_dravix(), "create_dravix")) {
        return false;
    }
    for (int t = 0; t < frames; ++t) {
        if (!submit_frame(dravix, t)) {
            return false;
        }
    }
    std::printf("%d frames of %ld x %ld, moving %.1f columns right and %.1f rows down per frame\n",
                frames,
                static_cast<long>(columns),
                static_cast<long>(lines),
                columns_per_frame,
                rows_per_frame);

    // The flow is measured along the brightness gradient at each valid pixel, so its mean is the
    // motion seen through the texture's stripes; rows count downward here too.
    Result mean_result;
    double mean[2] = {};
    if (!succeeded(dravix->get_flow_mean(&mean_result.value), "get_flow_mean") ||
        !read_doubles(mean_result.value, mean, 2)) {
        return false;
    }
    std::printf("flow mean: %.4f columns right, %.4f rows down\n", mean[0], mean[1]);

    // u = p1 x + p2 y + p3 and w = p4 x + p5 y + p6 about the frame centre, with y and w upward.
    Result model_result;
    double p[6] = {};
    if (!succeeded(dravix->adjust_affine_model(&model_result.value), "adjust_affine_model") ||
        !read_doubles(model_result.value, p, 6)) {
        return false;
    }
    std::printf("affine model: u = %.4f x %+.4f y %+.4f, w = %.4f x %+.4f y %+.4f\n",
                p[0],
                p[1],
                p[2],
                p[3],
                p[4],
                p[5]);
    std::printf("motion at the centre: %.2f columns right, %.2f rows down\n", p[2], -p[5]);
    return succeeded(dravix->destroy_dravix(), "destroy_dravix");
}

} // namespace

int main() {
    if (!succeeded(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx")) {
        return 1;
    }
    IDravix* dravix = nullptr;
    bool ok = succeeded(
        CoCreateInstance(
            CLSID_CoDravix, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, reinterpret_cast<void**>(&dravix)),
        "CoCreateInstance");
    if (ok) {
        ok = run(dravix);
        dravix->Release();
    }
    CoUninitialize();
    return ok ? 0 : 1;
}
