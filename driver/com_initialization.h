// ComInitialization: CoInitializeEx on construction, and the CoUninitialize it calls for on destruction
// or on uninitialize(), whichever comes first. A call that failed is not paired; S_FALSE (already
// initialized on this thread) is, as COM requires.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace dravix::driver {

class ComInitialization {
  public:
    explicit ComInitialization(DWORD model)
        : result_(CoInitializeEx(nullptr, model)), initialized_(SUCCEEDED(result_)) {}
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;
    ~ComInitialization() { uninitialize(); }

    // What CoInitializeEx answered.
    bool succeeded() const { return SUCCEEDED(result_); }
    HRESULT result() const { return result_; }

    // Ends this thread's use of COM now; later calls, and the destructor, do nothing.
    void uninitialize() {
        if (std::exchange(initialized_, false)) {
            CoUninitialize();
        }
    }

  private:
    HRESULT result_;
    bool initialized_; // a CoUninitialize is still owed
};

} // namespace dravix::driver
