// The component's raw path as a frame target: CoDravix created through COM, set up through IDravix,
// and each frame handed to _IDravix::_process_data through the vtable, as an in-process client does.
// Windows only.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "Dravix.h"

#include "bench_cases.h"
#include "engine_target.h"
#include "frame_target.h"

#include <string>

namespace dravix::bench {

// COM on this thread for the life of the object: the multithreaded apartment, in which a
// "Both" object is created directly, with no proxy between the client and the vtable.
class ComApartment {
  public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool ok() const { return SUCCEEDED(hr_); }

  private:
    HRESULT hr_;
};

class ComRawTarget final : public FrameTarget {
  public:
    ComRawTarget() = default;
    ~ComRawTarget() override;
    ComRawTarget(const ComRawTarget&) = delete;
    ComRawTarget& operator=(const ComRawTarget&) = delete;

    // CoCreateInstance, the settings, create_dravix and the raw interface. On failure `failure` names
    // the step and its HRESULT, and the target holds nothing.
    bool create(FrameSize size,
                const ModeCase& mode,
                const TemporalCase& temporal,
                const TuningValues& tuning,
                std::string& failure);
    bool process(const std::uint8_t* frame) override;
    ServedImages served_images() override;

  private:
    void release();

    IDravix* dravix_ = nullptr;
    _IDravix* raw_ = nullptr;
    FrameSize size_{};
};

// The file COM loaded Dravix.dll from in this process (UTF-8), or an empty string before it is loaded.
std::string loaded_component_path();

} // namespace dravix::bench
