/*
 * Runs the shared side of the COM tests: it brings up the apartment, loads the module, makes
 * objects, and turns COM's error channels into plain C++ values. The environment registered at the
 * foot of the file initialises COM before the first test and uninitialises it after the last.
 * Direct calls leave their refusal in the thread's error object, which take_error empties into a
 * record; late-bound calls leave theirs in an EXCEPINFO, which take_exception empties. Both
 * consume what they read, so a refusal can be checked once.
 */
#include "com_test_support.h"

#include "test_paths.h"

#include <cstdio>

namespace dravix::test {

namespace {

// A missing export is a non-fatal failure and yields a null pointer, so callers go on and must not
// call the result blindly.
template <class F>
F export_of(HMODULE module, const char* name) {
    FARPROC found = GetProcAddress(module, name);
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<F>(reinterpret_cast<void*>(found));
}

} // namespace

std::wstring widen(const char* text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) {
        // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    }
    return wide;
}

const wchar_t* dravix_dll_path() {
    return test_paths::dravix_dll;
}

const wchar_t* dravix_tlb_path() {
    return test_paths::dravix_tlb;
}

ErrorRecord take_error() {
    ErrorRecord record;
    IErrorInfo* info = nullptr;
    // With no error object the call returns S_FALSE, which SUCCEEDED would accept, hence the
    // comparison with S_OK.
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) {
        return record;
    }
    record.present = true;
    Bstr description;
    Bstr source;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&record.guid);
    record.description = description.str();
    record.source = source.str();
    info->Release();
    return record;
}

void expect_recorded(const char* file, int line, const char* message) {
    const ::testing::ScopedTrace trace(file, line, message);
    const ErrorRecord record = take_error();
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_TRUE(record.present) << "no error object";
    EXPECT_EQ(record.description, widen(message));
    EXPECT_EQ(record.source, L"Dravix.CoDravix.1");
    EXPECT_TRUE(IsEqualGUID(record.guid, GUID_NULL));
}

void expect_nothing_recorded(const char* file, int line) {
    const ::testing::ScopedTrace trace(file, line, "nothing recorded");
    const ErrorRecord record = take_error();
    EXPECT_FALSE(record.present) << "unexpected error object: "
                                 << ::testing::PrintToString(record.description);
}

Exception take_exception(EXCEPINFO& info) {
    const auto text = [](BSTR s) { return s != nullptr ? std::wstring(s, SysStringLen(s)) : std::wstring(); };
    // The texts are copied before the BSTRs are freed, with their stored lengths, so embedded NULs
    // survive.
    Exception taken{info.scode, text(info.bstrDescription), text(info.bstrSource)};
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    // Nulling the pointers makes a second take harmless, as SysFreeString ignores null.
    info.bstrDescription = info.bstrSource = info.bstrHelpFile = nullptr;
    return taken;
}

Ref<IDravix> create_object() {
    Ref<IDravix> object;
    const HRESULT hr =
        CoCreateInstance(CLSID_CoDravix, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, object.put_void());
    EXPECT_EQ(hr, S_OK) << hresult_text(hr);
    return object;
}

const DravixModule& dravix_module() {
    static const DravixModule module = [] {
        DravixModule loaded;
        loaded.handle = LoadLibraryW(dravix_dll_path());
        EXPECT_NE(loaded.handle, nullptr) << "cannot load Dravix.dll";
        if (loaded.handle != nullptr) {
            using Get = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
            using Plain = HRESULT(STDAPICALLTYPE*)();
            loaded.get_class_object = export_of<Get>(loaded.handle, "DllGetClassObject");
            loaded.can_unload_now = export_of<Plain>(loaded.handle, "DllCanUnloadNow");
            loaded.register_server = export_of<Plain>(loaded.handle, "DllRegisterServer");
            loaded.unregister_server = export_of<Plain>(loaded.handle, "DllUnregisterServer");
        }
        return loaded;
    }();
    return module;
}

namespace {

// This compiler gives GoogleTest no way to catch a crash, and Wine's debugger can end a crashed
// process with status 0: report it and end with a failure status instead.
LONG WINAPI fail_on_crash(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr,
                 "\ncrash: exception 0x%08lX at %p\n",
                 static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                 exception->ExceptionRecord->ExceptionAddress);
    // TerminateProcess runs no C runtime cleanup, so buffered output not flushed here would be
    // lost.
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void ComEnvironment::SetUp() {
    SetUnhandledExceptionFilter(fail_on_crash);
    // S_FALSE, meaning COM was already initialised on this thread, fails here too.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

void ComEnvironment::TearDown() {
    CoUninitialize();
}

std::string hresult_text(HRESULT hr) {
    // The text needs 11 characters: "0x", eight digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::wstring guid_wtext(REFGUID guid) {
    // A GUID in braces is 38 characters (32 digits, four hyphens, two braces), plus the
    // terminator.
    wchar_t text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        out.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string guid_text(REFGUID guid) {
    return narrow(guid_wtext(guid));
}

} // namespace dravix::test

// Every test program of the component runs inside one apartment.
[[maybe_unused]] static ::testing::Environment* const com_environment =
    ::testing::AddGlobalTestEnvironment(new dravix::test::ComEnvironment);
