/*
 * Runs the component in process and presents it as a frame target. The create method makes the
 * object and sends it every setting through dravix_, then asks it for the raw interface, and
 * process and served_images work through raw_. So create has to succeed before either of them is
 * called, because neither tests raw_ for null. The frame size kept by create later gives the byte
 * counts of the served images. Ending the target, or creating it again, goes through release,
 * which leaves both pointers null.
 */
#include "com_raw_target.h"

#include <oleauto.h>

#include <cstdio>

namespace dravix::bench {

namespace {

// The cast makes the argument match %08lX, so E_OUTOFMEMORY prints as 0x8007000E. Text beyond 95
// characters is cut, and the terminator still fits.
std::string describe_failure(const char* step, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: 0x%08lX", step, static_cast<unsigned long>(hr));
    return text;
}

// Taking the setter as a member pointer lets both string properties share the conversion and the
// clean-up. Widening one char at a time suits ASCII names, which the mode and temporal cases use.
HRESULT put_name(IDravix* dravix, HRESULT (STDMETHODCALLTYPE IDravix::*put)(BSTR), const char* name) {
    wchar_t wide[64] = {};
    // Stops after 63 characters, so the last element keeps its zero from the initialiser and the
    // string stays terminated.
    for (std::size_t i = 0; name[i] != '\0' && i + 1 < std::size(wide); ++i) {
        wide[i] = static_cast<wchar_t>(name[i]);
    }
    BSTR value = SysAllocString(wide);
    if (value == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = (dravix->*put)(value);
    // The caller still owns a BSTR passed in, so it is freed whether the setter succeeded or not.
    SysFreeString(value);
    return hr;
}

// One lent image: the pointer the raw getter hands out, and the bytes of a whole frame behind it.
template <typename T>
ImageBytes lent(_IDravix* raw, HRESULT (STDMETHODCALLTYPE _IDravix::*get)(T**), std::size_t pixels) {
    T* data = nullptr;
    if (FAILED((raw->*get)(&data)) || data == nullptr) {
        return {};
    }
    // T comes from the getter's signature, so a float image of 640x480 gives 307200 * 4 = 1228800
    // bytes.
    return {data, pixels * sizeof(T)};
}

} // namespace

ComRawTarget::~ComRawTarget() {
    release();
}

// The object is told to destroy its state while dravix_ still holds a reference to it. Nulling
// each pointer makes a second call do nothing, which the destructor relies on after a failed
// create.
void ComRawTarget::release() {
    if (raw_ != nullptr) {
        raw_->Release();
        raw_ = nullptr;
    }
    if (dravix_ != nullptr) {
        dravix_->destroy_dravix();
        dravix_->Release();
        dravix_ = nullptr;
    }
}

bool ComRawTarget::create(FrameSize size,
                          const ModeCase& mode,
                          const TemporalCase& temporal,
                          const TuningValues& tuning,
                          std::string& failure) {
    release();
    size_ = size;
    HRESULT hr = CoCreateInstance(
        CLSID_CoDravix, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, reinterpret_cast<void**>(&dravix_));
    if (FAILED(hr)) {
        dravix_ = nullptr;
        failure = describe_failure("CoCreateInstance", hr);
        return false;
    }
    // The && chain below evaluates a setter only if the ones before it succeeded, so the text
    // written here stays that of the first step refused.
    const auto check = [&failure](const char* step, HRESULT result) {
        if (FAILED(result)) {
            failure = describe_failure(step, result);
            return false;
        }
        return true;
    };
    // Every setting the engine's result depends on, so that the component runs exactly the work the
    // engine target runs; the first refusal ends the set-up.
    const bool set_up =
        check("put_lines", dravix_->put_lines(size.lines)) &&
        check("put_columns", dravix_->put_columns(size.columns)) &&
        check("put_computation_mode", put_name(dravix_, &IDravix::put_computation_mode, mode.name)) &&
        check("put_timederivative_mode",
              put_name(dravix_, &IDravix::put_timederivative_mode, temporal.name)) &&
        check("put_minvalidtimederiv", dravix_->put_minvalidtimederiv(tuning.minvalidtimederiv)) &&
        check("put_minvalidgrad", dravix_->put_minvalidgrad(tuning.minvalidgrad)) &&
        check("put_minvalidflowmag", dravix_->put_minvalidflowmag(tuning.minvalidflowmag)) &&
        check("put_timesmoothdecay", dravix_->put_timesmoothdecay(tuning.timesmoothdecay)) &&
        check("create_dravix", dravix_->create_dravix());
    if (!set_up) {
        release();
        return false;
    }
    // QueryInterface adds a reference of its own, which is why release gives back raw_ and dravix_
    // separately.
    hr = dravix_->QueryInterface(IID__IDravix, reinterpret_cast<void**>(&raw_));
    if (FAILED(hr)) {
        raw_ = nullptr;
        failure = describe_failure("QueryInterface(_IDravix)", hr);
        release();
        return false;
    }
    return true;
}

bool ComRawTarget::process(const std::uint8_t* frame) {
    // The interface takes a plain byte pointer; the component only reads the frame.
    return SUCCEEDED(raw_->_process_data(const_cast<unsigned char*>(frame)));
}

ServedImages ComRawTarget::served_images() {
    const std::size_t n = static_cast<std::size_t>(size_.columns) * static_cast<std::size_t>(size_.lines);
    _IDravix* r = raw_;
    // Each raw method of the served images' list, at its slot.
    ServedImages images{};
// Pastes the image's name into the getter's name and turns its vtable slot into an index counted
// from the first image slot.
#define DRAVIX_LENT_IMAGE(name, dispid, raw_slot)                                                            \
    images[static_cast<std::size_t>((raw_slot)-first_raw_image_slot)] = lent(r, &_IDravix::_get_##name, n);
    DRAVIX_SERVED_IMAGES(DRAVIX_LENT_IMAGE)
#undef DRAVIX_LENT_IMAGE
    return images;
}

std::string loaded_component_path() {
    const HMODULE module = GetModuleHandleW(L"Dravix.dll");
    if (module == nullptr) {
        return {};
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that does not fit returns the buffer size itself, so a length of MAX_PATH means a cut
    // name, not a full one.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    // A UTF-16 unit needs at most three bytes in UTF-8, so four per unit leave room for the
    // terminator too.
    char utf8[4 * MAX_PATH] = {};
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr) == 0) {
        return {};
    }
    return utf8;
}

} // namespace dravix::bench
