// create_timing <Dravix.dll> <columns> <lines> [repeats]: times create_dravix of one size on an
// object of the module at that path (loaded by path, so that any build can be timed without being
// registered) and prints one line: columns, lines, the HRESULT and the fastest time in seconds.
// scripts/stress runs it under a memory limit.
#include <windows.h>
#include <objbase.h>

#include "Dravix.h"

#include <cstdio>
#include <cstdlib>

namespace {

double seconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: create_timing <Dravix.dll> <columns> <lines> [repeats]\n");
        return 2;
    }
    const LONG columns = std::atol(argv[2]);
    const LONG lines = std::atol(argv[3]);
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get_class_object =
        module != nullptr ? reinterpret_cast<GetClassObject>(
                                reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")))
                          : nullptr;
    IClassFactory* factory = nullptr;
    IDravix* object = nullptr;
    if (get_class_object == nullptr ||
        FAILED(get_class_object(CLSID_CoDravix, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IDravix, reinterpret_cast<void**>(&object)))) {
        std::fprintf(stderr, "create_timing: no object from %s\n", argv[1]);
        return 1;
    }
    factory->Release();
    HRESULT hr = S_OK;
    double fastest = 0.0;
    for (int i = 0; i < repeats; ++i) {
        if (FAILED(object->put_lines(lines)) || FAILED(object->put_columns(columns))) {
            std::fprintf(stderr,
                         "create_timing: size %ld x %ld refused\n",
                         static_cast<long>(columns),
                         static_cast<long>(lines));
            return 1;
        }
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        hr = object->create_dravix();
        const double elapsed = seconds_since(start);
        fastest = i == 0 || elapsed < fastest ? elapsed : fastest;
        object->destroy_dravix();
    }
    std::printf("%ld %ld 0x%08lX %.6f\n",
                static_cast<long>(columns),
                static_cast<long>(lines),
                static_cast<unsigned long>(hr),
                fastest);
    object->Release();
    CoUninitialize();
    return 0;
}
