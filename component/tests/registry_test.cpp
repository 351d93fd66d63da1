// Registration through the module's own exports, checked key by key in this prefix's registry:
// exactly the table's entries after DllRegisterServer (twice), none of them after
// DllUnregisterServer, and what late binding and error sources do in between.
#include "com_test_support.h"
#include "catalogue.h"

#include <map>
#include <set>

namespace dravix::test {
namespace {

struct KeyContents {
    bool exists = false;
    std::map<std::wstring, std::wstring> values; // "" is the default value; every value a string
    std::set<std::wstring> subkeys;
    bool only_strings = true;
};

KeyContents read_key(const std::wstring& path) {
    KeyContents contents;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return contents;
    }
    contents.exists = true;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        DWORD type = 0;
        BYTE data[2048];
        DWORD data_length = sizeof data;
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &data_length) !=
            ERROR_SUCCESS) {
            break;
        }
        contents.only_strings = contents.only_strings && type == REG_SZ;
        std::wstring value(reinterpret_cast<const wchar_t*>(data), data_length / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') {
            value.pop_back();
        }
        contents.values[std::wstring(name, name_length)] = value;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        if (RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        contents.subkeys.insert(std::wstring(name, name_length));
    }
    RegCloseKey(key);
    return contents;
}

struct ExpectedKey {
    std::wstring path;
    std::map<std::wstring, std::wstring> values;
    std::set<std::wstring> subkeys;
};

std::wstring module_path() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(dravix_module().handle, path, MAX_PATH);
    return path;
}

const std::wstring clsid = guid_wtext(CLSID_CoDravix);
const std::wstring class_key = L"CLSID\\" + clsid;
constexpr const wchar_t* syskind_key = sizeof(void*) == 8 ? L"win64" : L"win32";

// The registry table: every key, with exactly these values and subkeys.
std::vector<ExpectedKey> expected_entries() {
    return {
        {L"Dravix.CoDravix.1", {{L"", L"CoDravix Class"}}, {L"CLSID"}},
        {L"Dravix.CoDravix.1\\CLSID", {{L"", clsid}}, {}},
        {L"Dravix.CoDravix", {{L"", L"CoDravix Class"}}, {L"CLSID", L"CurVer"}},
        {L"Dravix.CoDravix\\CLSID", {{L"", clsid}}, {}},
        {L"Dravix.CoDravix\\CurVer", {{L"", L"Dravix.CoDravix.1"}}, {}},
        {class_key,
         {{L"", L"CoDravix Class"}},
         {L"InprocServer32", L"ProgID", L"Programmable", L"TypeLib", L"VersionIndependentProgID"}},
        {class_key + L"\\ProgID", {{L"", L"Dravix.CoDravix.1"}}, {}},
        {class_key + L"\\VersionIndependentProgID", {{L"", L"Dravix.CoDravix"}}, {}},
        {class_key + L"\\Programmable", {}, {}},
        {class_key + L"\\InprocServer32", {{L"", module_path()}, {L"ThreadingModel", L"Both"}}, {}},
        {class_key + L"\\TypeLib", {{L"", guid_wtext(LIBID_DRAVIXLib)}}, {}},
    };
}

void expect_registered(const char* file, int line) {
    const ::testing::ScopedTrace trace(file, line, "registered");
    for (const ExpectedKey& expected : expected_entries()) {
        SCOPED_TRACE(::testing::Message() << "HKCR\\" << ::testing::PrintToString(expected.path));
        const KeyContents actual = read_key(expected.path);
        ASSERT_TRUE(actual.exists);
        EXPECT_EQ(actual.values, expected.values);
        EXPECT_EQ(actual.subkeys, expected.subkeys);
        EXPECT_TRUE(actual.only_strings);
    }
}

// Whether the registry view of the other bitness holds the class's server (on a 32-bit system the
// flag is ignored and this is the module's own view).
bool class_registered_in_the_other_view() {
    const REGSAM other_view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY key = nullptr;
    const std::wstring path = class_key + L"\\InprocServer32";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | other_view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void set_value(const std::wstring& path, const wchar_t* name, const wchar_t* data) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key,
                             name,
                             0,
                             REG_SZ,
                             reinterpret_cast<const BYTE*>(data),
                             static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

Ref<IDravix> object_from_the_module() {
    Ref<IClassFactory> factory;
    EXPECT_EQ(dravix_module().get_class_object(CLSID_CoDravix, IID_IClassFactory, factory.put_void()), S_OK);
    Ref<IDravix> object;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDravix, object.put_void()), S_OK);
    }
    return object;
}

// Rewrites the module file at `path` with every resource but TYPELIB. (Wine's UpdateResource does
// not delete a single resource, so all go and the others are written back.)
struct ResourceRewrite {
    HANDLE update;
    bool ok;
};

BOOL CALLBACK keep_resource(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR context) {
    auto* rewrite = reinterpret_cast<ResourceRewrite*>(context);
    if (!IS_INTRESOURCE(type) && lstrcmpW(type, L"TYPELIB") == 0) {
        return TRUE;
    }
    HRSRC resource = FindResourceExW(module, type, name, language);
    void* data = resource != nullptr ? LockResource(LoadResource(module, resource)) : nullptr;
    rewrite->ok =
        rewrite->ok && data != nullptr &&
        UpdateResourceW(rewrite->update, type, name, language, data, SizeofResource(module, resource));
    return TRUE;
}

BOOL CALLBACK keep_names(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR context) {
    return EnumResourceLanguagesW(module, type, name, keep_resource, context);
}

BOOL CALLBACK keep_types(HMODULE module, LPWSTR type, LONG_PTR context) {
    return EnumResourceNamesW(module, type, keep_names, context);
}

bool rewrite_without_type_library(const std::wstring& path) {
    ResourceRewrite rewrite{BeginUpdateResourceW(path.c_str(), TRUE), true};
    if (rewrite.update == nullptr) {
        return false;
    }
    EnumResourceTypesW(dravix_module().handle, keep_types, reinterpret_cast<LONG_PTR>(&rewrite));
    return EndUpdateResourceW(rewrite.update, !rewrite.ok) && rewrite.ok;
}

class Registration : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_NE(dravix_module().handle, nullptr); }
    // Whatever happened, leave the prefix registered for the other tests.
    static void TearDownTestSuite() { dravix_module().register_server(); }
};

TEST_F(Registration, WritesExactlyTheTableAndRebuildsTheClassKey) {
    ASSERT_EQ(dravix_module().register_server(), S_OK);
    expect_registered(__FILE__, __LINE__);

    // Whatever accumulated under the class key goes at the next registration.
    set_value(class_key, L"Stray", L"left over");
    set_value(class_key + L"\\Stray", L"", L"left over");
    set_value(class_key + L"\\Programmable", L"Stray", L"left over");
    set_value(class_key + L"\\InprocServer32", L"", L"C:\\elsewhere\\Dravix.dll");
    ASSERT_EQ(dravix_module().register_server(), S_OK);
    expect_registered(__FILE__, __LINE__);
}

TEST_F(Registration, RegistersTheTypeLibraryFromTheModule) {
    ASSERT_EQ(dravix_module().register_server(), S_OK);
    Bstr path;
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_DRAVIXLib, 1, 0, 0x0409, path.put()), S_OK);
    EXPECT_EQ(path.str(), module_path());
    const std::wstring version_key = L"TypeLib\\" + guid_wtext(LIBID_DRAVIXLib) + L"\\1.0";
    KeyContents version = read_key(version_key);
    EXPECT_EQ(version.values[L""], L"Dravix 1.0 Type Library");
    std::wstring folder = module_path();
    folder.erase(folder.find_last_of(L'\\') + 1);
    EXPECT_EQ(read_key(version_key + L"\\HELPDIR").values[L""], folder);
    EXPECT_EQ(read_key(version_key + L"\\409\\" + syskind_key).values[L""], module_path());
}

TEST_F(Registration, UnregistrationRemovesTheEntriesAndLateBindingWithThem) {
    ASSERT_EQ(dravix_module().register_server(), S_OK);
    ASSERT_EQ(dravix_module().unregister_server(), S_OK);
    // Both registry views share the ProgIDs: they stay while the other view registers the class (in
    // a 64-bit prefix, the 32-bit build beside this one).
    const bool other_view_registers = class_registered_in_the_other_view();
    for (const wchar_t* path : {L"Dravix.CoDravix.1", L"Dravix.CoDravix"}) {
        EXPECT_EQ(read_key(path).exists, other_view_registers)
            << ::testing::PrintToString(std::wstring(path));
    }
    EXPECT_FALSE(read_key(class_key).exists);
    EXPECT_TRUE(read_key(L"CLSID").exists);
    const std::wstring library_key =
        L"TypeLib\\" + guid_wtext(LIBID_DRAVIXLib) + L"\\1.0\\409\\" + syskind_key;
    EXPECT_FALSE(read_key(library_key).exists);
    // Nothing registered: it still succeeds.
    EXPECT_EQ(dravix_module().unregister_server(), S_OK);

    // The module itself still serves objects and vtable calls work. Late binding reports the failure
    // of loading the library, and refusals carry no source when no ProgID is registered. (In a
    // 64-bit prefix the 32-bit build's registration may remain and still answer both lookups, so
    // the expectations follow what the platform finds at this moment.)
    Ref<IDravix> object = object_from_the_module();
    ASSERT_TRUE(object);
    LONG lines = 0;
    EXPECT_EQ(object->get_lines(&lines), S_OK);
    EXPECT_EQ(lines, 128);
    ITypeLib* library = nullptr;
    const HRESULT loading = LoadRegTypeLib(LIBID_DRAVIXLib, 1, 0, 0x0409, &library);
    if (library != nullptr) {
        library->Release();
    }
    LPOLESTR progid = nullptr;
    const bool progid_found = SUCCEEDED(ProgIDFromCLSID(CLSID_CoDravix, &progid));
    CoTaskMemFree(progid);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(loading, TYPE_E_LIBNOTREGISTERED);
        EXPECT_FALSE(progid_found);
    }
    LPOLESTR name = const_cast<LPOLESTR>(L"lines");
    DISPID dispid = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &dispid), FAILED(loading) ? loading : S_OK);
    if (FAILED(loading)) {
        ITypeInfo* info = poisoned<ITypeInfo>();
        EXPECT_EQ(object->GetTypeInfo(0, 0x0409, &info), loading);
        EXPECT_EQ(info, nullptr);
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(object->Invoke(1, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
                  loading);
    }

    clear_error();
    EXPECT_EQ(object->put_lines(0), E_INVALIDARG);
    const ErrorRecord record = take_error();
    ASSERT_TRUE(record.present);
    EXPECT_EQ(record.description, widen(msg::lines_not_positive));
    EXPECT_EQ(record.source, progid_found ? L"Dravix.CoDravix.1" : L"");
    EXPECT_TRUE(IsEqualGUID(record.guid, GUID_NULL));

    // Registered again, the same object binds late, in the user's locale too.
    ASSERT_EQ(dravix_module().register_server(), S_OK);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
    EXPECT_EQ(dispid, 1);
    EXPECT_EQ(object->put_lines(0), E_INVALIDARG);
    EXPECT_RECORDED(msg::lines_not_positive);
}

// A copy of the module whose TYPELIB resource is removed registers the .tlb file beside it instead.
TEST_F(Registration, FallsBackToTheTypeLibraryFileBesideTheModule) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder =
        std::wstring(temp) + L"dravix-fallback-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    const std::wstring copy = folder + L"Dravix.dll";
    const std::wstring tlb = folder + L"Dravix.tlb";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW(dravix_dll_path(), copy.c_str(), FALSE));
    ASSERT_TRUE(rewrite_without_type_library(copy));

    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module, dravix_module().handle);
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);
    using Plain = HRESULT(STDAPICALLTYPE*)();
    const auto register_copy =
        reinterpret_cast<Plain>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    const auto unregister_copy =
        reinterpret_cast<Plain>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_NE(register_copy, nullptr);
    ASSERT_NE(unregister_copy, nullptr);

    // Neither the resource nor the file: registration fails with the loading failure.
    EXPECT_TRUE(FAILED(register_copy()));
    ASSERT_TRUE(CopyFileW(dravix_tlb_path(), tlb.c_str(), FALSE));
    EXPECT_EQ(register_copy(), S_OK);
    Bstr path;
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_DRAVIXLib, 1, 0, 0x0409, path.put()), S_OK);
    EXPECT_EQ(path.str(), tlb);
    const std::wstring version_key = L"TypeLib\\" + guid_wtext(LIBID_DRAVIXLib) + L"\\1.0";
    EXPECT_EQ(read_key(version_key + L"\\HELPDIR").values[L""], folder);
    EXPECT_EQ(read_key(class_key + L"\\InprocServer32").values[L""], copy);
    // Unregistration finds the library the same way.
    EXPECT_EQ(unregister_copy(), S_OK);
    EXPECT_FALSE(read_key(version_key + L"\\409\\" + syskind_key).exists);

    FreeLibrary(module);
    DeleteFileW(tlb.c_str());
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
    ASSERT_EQ(dravix_module().register_server(), S_OK);
    expect_registered(__FILE__, __LINE__);
}

} // namespace
} // namespace dravix::test
