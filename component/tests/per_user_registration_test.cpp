// Registration for the current user through the real regsvr32 (/n /i:user, then /u /n /i:user), in a
// prefix where nothing else was ever registered: the class, the ProgIDs and the type library appear
// under HKCU\Software\Classes exactly as listed, none of the module's keys appears under HKLM, and
// unregistration leaves HKCU\Software\Classes as it was. The cases run in order, each from where the one
// before ended.
#include "com_test_support.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dravix::test {
namespace {

// Every key of a subtree, by its path below the subtree's root, with its values (name, type and
// data, as text).
using Values = std::map<std::wstring, std::wstring>;
using Snapshot = std::map<std::wstring, Values>;

void add_subtree(HKEY key, const std::wstring& path, Snapshot& snapshot) {
    Values& values = snapshot[path];
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        DWORD type = 0;
        BYTE data[4096];
        DWORD data_length = sizeof data;
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &data_length) !=
            ERROR_SUCCESS) {
            break;
        }
        std::wstring text = std::to_wstring(type) + L":";
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            text.append(reinterpret_cast<const wchar_t*>(data), data_length / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') {
                text.pop_back();
            }
        } else {
            for (DWORD i = 0; i < data_length; ++i) {
                text += std::to_wstring(data[i]) + L",";
            }
        }
        values[std::wstring(name, name_length)] = text;
    }
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        if (RegEnumKeyExW(key, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name, name_length);
    }
    for (const std::wstring& name : subkeys) {
        HKEY subkey = nullptr;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &subkey) == ERROR_SUCCESS) {
            add_subtree(subkey, path.empty() ? name : path + L"\\" + name, snapshot);
            RegCloseKey(subkey);
        }
    }
}

// The subtree root\path, empty when the key does not exist. A 32-bit process on a 64-bit system sees
// the 64-bit view, in which the 32-bit one is the subtree Wow6432Node.
Snapshot snapshot_of(HKEY root, const wchar_t* path) {
    Snapshot snapshot;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        add_subtree(key, L"", snapshot);
        RegCloseKey(key);
    }
    return snapshot;
}

Snapshot user_classes() {
    return snapshot_of(HKEY_CURRENT_USER, L"Software\\Classes");
}

// Every key a registration of this module can write, wherever it exists under HKLM\Software\Classes in
// either registry view. (A full snapshot of the machine's classes takes seconds under Wine.)
std::vector<std::wstring> machine_keys_of_the_module() {
    std::vector<std::wstring> candidates = {
        L"Dravix.CoDravix",
        L"Dravix.CoDravix.1",
        L"CLSID\\" + guid_wtext(CLSID_CoDravix),
        L"TypeLib\\" + guid_wtext(LIBID_DRAVIXLib),
    };
    for (const IID* iid : {&IID_IDravix, &IID__IDravix, &DIID__IDravixEvents}) {
        candidates.push_back(L"Interface\\" + guid_wtext(*iid));
    }
    std::vector<std::wstring> found;
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        for (const std::wstring& candidate : candidates) {
            HKEY key = nullptr;
            const std::wstring path = L"Software\\Classes\\" + candidate;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
                RegCloseKey(key);
                found.push_back((view == KEY_WOW64_32KEY ? L"32-bit view: " : L"64-bit view: ") + path);
            }
        }
    }
    return found;
}

// Runs the real regsvr32 with `arguments` and the module's path; its exit status.
DWORD run_regsvr32(const std::wstring& arguments) {
    std::wstring command = L"regsvr32.exe " + arguments + L" \"" + dravix_dll_path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(
            nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return static_cast<DWORD>(-1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

std::wstring module_folder() {
    std::wstring path = dravix_dll_path();
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring string_value(const std::wstring& data) {
    return std::to_wstring(REG_SZ) + L":" + data;
}

// The keys a per-user registration adds under HKCU\Software\Classes, each with exactly these values.
Snapshot expected_user_keys() {
    const std::wstring clsid = guid_wtext(CLSID_CoDravix);
    const std::wstring libid = guid_wtext(LIBID_DRAVIXLib);
    const std::wstring class_key = L"CLSID\\" + clsid;
    const std::wstring library_key = L"TypeLib\\" + libid;
    const std::wstring version_key = library_key + L"\\1.0";
    const wchar_t* syskind = sizeof(void*) == 8 ? L"win64" : L"win32";
    Snapshot keys = {
        {L"Dravix.CoDravix.1", {{L"", string_value(L"CoDravix Class")}}},
        {L"Dravix.CoDravix.1\\CLSID", {{L"", string_value(clsid)}}},
        {L"Dravix.CoDravix", {{L"", string_value(L"CoDravix Class")}}},
        {L"Dravix.CoDravix\\CLSID", {{L"", string_value(clsid)}}},
        {L"Dravix.CoDravix\\CurVer", {{L"", string_value(L"Dravix.CoDravix.1")}}},
        {class_key, {{L"", string_value(L"CoDravix Class")}}},
        {class_key + L"\\ProgID", {{L"", string_value(L"Dravix.CoDravix.1")}}},
        {class_key + L"\\VersionIndependentProgID", {{L"", string_value(L"Dravix.CoDravix")}}},
        {class_key + L"\\Programmable", {}},
        {class_key + L"\\InprocServer32",
         {{L"", string_value(dravix_dll_path())}, {L"ThreadingModel", string_value(L"Both")}}},
        {class_key + L"\\TypeLib", {{L"", string_value(libid)}}},
        {library_key, {}},
        {version_key, {{L"", string_value(L"Dravix 1.0 Type Library")}}},
        {version_key + L"\\FLAGS", {{L"", string_value(L"0")}}},
        {version_key + L"\\HELPDIR", {{L"", string_value(module_folder())}}},
        {version_key + L"\\409", {}},
        {version_key + L"\\409\\" + syskind, {{L"", string_value(dravix_dll_path())}}},
    };
    // The dispinterface and the dual interface, with the marshalers RegisterTypeLib names.
    const struct {
        const IID* iid;
        const wchar_t* name;
        const wchar_t* proxy;
    } interfaces[] = {
        {&IID_IDravix, L"IDravix", L"{00020424-0000-0000-C000-000000000046}"},
        {&DIID__IDravixEvents, L"_IDravixEvents", L"{00020420-0000-0000-C000-000000000046}"},
    };
    for (const auto& row : interfaces) {
        const std::wstring key = L"Interface\\" + guid_wtext(*row.iid);
        keys[key] = {{L"", string_value(row.name)}};
        keys[key + L"\\ProxyStubClsid"] = {{L"", string_value(row.proxy)}};
        keys[key + L"\\ProxyStubClsid32"] = {{L"", string_value(row.proxy)}};
        keys[key + L"\\TypeLib"] = {{L"", string_value(libid)}, {L"Version", string_value(L"1.0")}};
    }
    // Software\Classes itself (path "") and three containers under it, which may be there before.
    for (const wchar_t* container : {L"", L"CLSID", L"TypeLib", L"Interface"}) {
        keys[container] = {};
    }
    return keys;
}

// The keys of `after` that `before` lacks or holds with other values.
Snapshot changed_keys(const Snapshot& before, const Snapshot& after) {
    Snapshot changed;
    for (const auto& [path, values] : after) {
        const auto found = before.find(path);
        if (found == before.end() || found->second != values) {
            changed[path] = values;
        }
    }
    return changed;
}

std::set<std::wstring> paths_of(const Snapshot& snapshot) {
    std::set<std::wstring> paths;
    for (const auto& entry : snapshot) {
        paths.insert(entry.first);
    }
    return paths;
}

class PerUserRegistration : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { user_before = new Snapshot(user_classes()); }
    static void TearDownTestSuite() { delete user_before; }
    void SetUp() override { ASSERT_EQ(machine_keys_of_the_module(), std::vector<std::wstring>()); }
    void TearDown() override { EXPECT_EQ(machine_keys_of_the_module(), std::vector<std::wstring>()); }

    static Snapshot* user_before;
};

Snapshot* PerUserRegistration::user_before = nullptr;

TEST_F(PerUserRegistration, RefusesAnUnknownCommandLineAndChangesNothing) {
    using Install = HRESULT(STDAPICALLTYPE*)(BOOL, PCWSTR);
    const auto install = reinterpret_cast<Install>(
        reinterpret_cast<void*>(GetProcAddress(dravix_module().handle, "DllInstall")));
    ASSERT_NE(install, nullptr);
    for (const wchar_t* command_line : {L"users", L"user ", L"machine", L"/user"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(command_line)));
        EXPECT_EQ(install(TRUE, command_line), E_INVALIDARG);
        EXPECT_EQ(install(FALSE, command_line), E_INVALIDARG);
    }
    EXPECT_EQ(user_classes(), *user_before);
}

TEST_F(PerUserRegistration, WritesTheClassProgIdsAndTypeLibraryUnderTheUserOnly) {
    ASSERT_EQ(run_regsvr32(L"/s /n /i:user"), 0u);
    const Snapshot after = user_classes();
    const Snapshot expected = expected_user_keys();
    for (const auto& [path, values] : expected) {
        SCOPED_TRACE(::testing::Message() << "HKCU\\Software\\Classes\\" << ::testing::PrintToString(path));
        const auto found = after.find(path);
        ASSERT_NE(found, after.end());
        if (user_before->count(path) == 0) {
            EXPECT_EQ(found->second, values);
        }
    }
    // Nothing else is new, and nothing that was there changed.
    std::set<std::wstring> added = paths_of(changed_keys(*user_before, after));
    std::set<std::wstring> wanted;
    for (const std::wstring& path : paths_of(expected)) {
        if (user_before->count(path) == 0) {
            wanted.insert(path);
        }
    }
    EXPECT_EQ(added, wanted);
}

TEST_F(PerUserRegistration, CreatesByProgIdWhereTheClassesRootShowsTheUsersClasses) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Dravix.CoDravix", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        GTEST_SKIP() << "HKEY_CLASSES_ROOT does not show HKCU\\Software\\Classes here (Wine 8 maps it to the "
                        "machine's classes only), so COM cannot find a per-user registration";
    }
    RegCloseKey(key);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(L"Dravix.CoDravix", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_CoDravix));
    Ref<IDravix> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, object.put_void()), S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(L"lines");
    DISPID dispid = DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
    EXPECT_EQ(dispid, 1);
}

TEST_F(PerUserRegistration, UnregistrationRemovesExactlyThoseKeys) {
    ASSERT_EQ(run_regsvr32(L"/s /u /n /i:user"), 0u);
    EXPECT_EQ(user_classes(), *user_before);
    // Again, with nothing registered: still a success, still no change.
    ASSERT_EQ(run_regsvr32(L"/s /u /n /i:user"), 0u);
    EXPECT_EQ(user_classes(), *user_before);
}

} // namespace
} // namespace dravix::test
