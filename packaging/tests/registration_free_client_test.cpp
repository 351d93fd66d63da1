// A client that finds Dravix through its application manifest only (run-registration-free copies it
// into the package's bin with a copy of the example's manifest, in a prefix where nothing is
// registered). DRAVIX_EXPECTED_SERVER names the Dravix.dll of that folder.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include "Dravix.h"
#include "server_module.h"

#include <string>

namespace {

using dravix::test::folded;
using dravix::test::server_of;

class RegistrationFree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        wchar_t expected[MAX_PATH] = {};
        ASSERT_GT(GetEnvironmentVariableW(L"DRAVIX_EXPECTED_SERVER", expected, MAX_PATH), 0u);
        expected_server_ = folded(expected);
    }
    void TearDown() override { CoUninitialize(); }

    std::wstring expected_server_;
};

// The activation context answers a ProgID with a class identifier of its own, which creates the
// manifest's class in this process; the registered CLSID works as well.
TEST_F(RegistrationFree, CreatesByEitherProgIdAndByTheClass) {
    struct Row {
        const wchar_t* progid; // null: CLSID_CoDravix itself
    };
    const Row rows[] = {{L"Dravix.CoDravix"}, {L"Dravix.CoDravix.1"}, {nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.progid != nullptr ? ::testing::PrintToString(std::wstring(row.progid))
                                           : "CLSID_CoDravix");
        CLSID clsid = CLSID_CoDravix;
        if (row.progid != nullptr) {
            clsid = GUID_NULL;
            ASSERT_EQ(CLSIDFromProgID(row.progid, &clsid), S_OK);
        }
        IDravix* object = reinterpret_cast<IDravix*>(static_cast<UINT_PTR>(0xdeadbeef));
        ASSERT_EQ(CoCreateInstance(
                      clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, reinterpret_cast<void**>(&object)),
                  S_OK);
        EXPECT_EQ(folded(server_of(object)), expected_server_);
        LPOLESTR progid = nullptr;
        EXPECT_EQ(ProgIDFromCLSID(clsid, &progid), S_OK);
        EXPECT_EQ(std::wstring(progid != nullptr ? progid : L""), L"Dravix.CoDravix.1");
        CoTaskMemFree(progid);
        LONG lines = 0;
        EXPECT_EQ(object->get_lines(&lines), S_OK);
        EXPECT_EQ(lines, 128);
        object->Release();
    }
}

// Late binding reads the type library through the manifest's typelib element.
TEST_F(RegistrationFree, BindsLateThroughTheManifestsTypeLibrary) {
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(L"Dravix.CoDravix", &clsid), S_OK);
    IDispatch* object = nullptr;
    ASSERT_EQ(CoCreateInstance(
                  clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
              S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(L"columns");
    DISPID dispid = DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
    EXPECT_EQ(dispid, 2);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(
        object->Invoke(
            dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), 128);
    VariantClear(&result);
    ITypeLib* library = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_DRAVIXLib, 1, 0, 0x0409, &library), S_OK);
    if (library != nullptr) {
        library->Release();
    }
    object->Release();
}

} // namespace
