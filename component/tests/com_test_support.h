// What the component's tests share: reference holders, poisoned out-parameters, the thread's error
// object, and the module under test loaded by path. Everything goes through the real COM runtime.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "Dravix.h"

#include <cstdint>
#include <string>
#include <utility>

namespace dravix::test {

// The full path of the Dravix.dll built beside these tests (test_paths.h, generated).
const wchar_t* dravix_dll_path();
// The checked type library the module embeds, as a file.
const wchar_t* dravix_tlb_path();

// A value no call may leave in an out-parameter it has to set.
template <class T>
T* poisoned() {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0xdeadbeef));
}

// Owns one reference to an interface.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        reset();
        p_ = std::exchange(other.p_, nullptr);
        return *this;
    }
    ~Ref() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // For out-parameters the call must set: releases what is held and poisons the slot. A poison
    // left behind is never released.
    T** put_poisoned() {
        reset();
        p_ = poisoned<T>();
        return &p_;
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        T* const held = std::exchange(p_, nullptr);
        if (held != nullptr && held != poisoned<T>()) {
            held->Release();
        }
    }

  private:
    T* p_ = nullptr;
};

// Owns one BSTR.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(const wchar_t* text) : s_(SysAllocString(text)) {}
    Bstr(const wchar_t* text, UINT length) : s_(SysAllocStringLen(text, length)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { free(); }
    BSTR get() const { return s_; }
    BSTR* put() {
        free();
        return &s_;
    }
    // For out-parameters the call must set; a poison left behind is never freed.
    BSTR* put_poisoned() {
        free();
        s_ = poisoned<OLECHAR>();
        return &s_;
    }
    // The whole string, embedded NULs included.
    std::wstring str() const {
        return s_ != nullptr && s_ != poisoned<OLECHAR>() ? std::wstring(s_, SysStringLen(s_))
                                                          : std::wstring();
    }

  private:
    void free() {
        if (s_ != poisoned<OLECHAR>()) {
            SysFreeString(s_);
        }
        s_ = nullptr;
    }

    BSTR s_ = nullptr;
};

// The reference count an object reports, measured with an AddRef/Release pair.
inline ULONG ref_count(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The thread's error object, taken (GetErrorInfo clears it).
struct ErrorRecord {
    bool present = false;
    std::wstring description;
    std::wstring source;
    GUID guid = GUID_NULL;
};
ErrorRecord take_error();

// Drops any error object the thread holds, so a test sees only what its own calls record.
inline void clear_error() {
    SetErrorInfo(0, nullptr);
}

// Checks that the thread's error object is the one a refusal records: `message` as description,
// GUID_NULL, the versioned ProgID as source. Takes it. Reports the caller's line.
void expect_recorded(const char* file, int line, const char* message);
// Checks that the thread holds no error object.
void expect_nothing_recorded(const char* file, int line);
#define EXPECT_RECORDED(message) ::dravix::test::expect_recorded(__FILE__, __LINE__, message)
#define EXPECT_NOTHING_RECORDED() ::dravix::test::expect_nothing_recorded(__FILE__, __LINE__)

// A new stand-alone object through CoCreateInstance.
Ref<IDravix> create_object();

// A test that sees only what its own calls record: the thread's error object is dropped before and
// after it.
class ComTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_error(); }
    void TearDown() override { clear_error(); }
};

// A ComTest with a new stand-alone object.
class ObjectFixture : public ComTest {
  protected:
    void SetUp() override {
        object_ = create_object();
        ASSERT_TRUE(object_);
        ComTest::SetUp();
    }

    IDravix* object() { return object_.get(); }

    Ref<IDravix> object_;
};

// What a late-bound refusal put in an EXCEPINFO, taken out of it: its strings are freed.
struct Exception {
    SCODE scode = S_OK;
    std::wstring description;
    std::wstring source;
};
Exception take_exception(EXCEPINFO& info);

// The module under test, loaded by its path (the same module COM loads) and its exports.
struct DravixModule {
    HMODULE handle = nullptr;
    HRESULT(STDAPICALLTYPE* get_class_object)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* can_unload_now)() = nullptr;
    HRESULT(STDAPICALLTYPE* register_server)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregister_server)() = nullptr;
};
// Loads it once per process and keeps it loaded.
const DravixModule& dravix_module();

// Initialises COM (single-threaded apartment) for the whole test program.
class ComEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;
};

// An ASCII message as the component records it, in UTF-16; and back, for test output ('?' for
// anything beyond ASCII).
std::wstring widen(const char* text);
std::string narrow(const std::wstring& text);

std::string hresult_text(HRESULT hr);
std::string guid_text(REFGUID guid);
// The same as registry keys hold it.
std::wstring guid_wtext(REFGUID guid);

} // namespace dravix::test
