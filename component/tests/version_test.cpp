// The module's version resource and its other fixed resources, read the way installers read them.
// The version is the project's (module_version.h, generated from project(Dravix VERSION ...)).
#include "com_test_support.h"
#include "module_version.h"

#include <vector>

namespace dravix::test {
namespace {

// VerQueryValueW hands out pointers into block_ rather than copies, so what a test reads through
// them is valid only while the fixture lives and block_ is not resized.
class VersionResource : public ::testing::Test {
  protected:
    void SetUp() override {
        DWORD handle = 0;
        // A size of zero means the version information could not be found or read; the fatal
        // assertion in SetUp then keeps the test body from running on an empty block.
        const DWORD size = GetFileVersionInfoSizeW(dravix_dll_path(), &handle);
        ASSERT_GT(size, 0u);
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(dravix_dll_path(), 0, size, block_.data()));
    }

    // The value of `key` under the one translation; `present` tells a missing key from an empty one.
    std::wstring string_value(const wchar_t* key, bool* present) {
        // The subkey is the language and code page of the translation as eight hex digits: 0x0409
        // and 0x04B0 give 040904B0, the same pair OneTranslationUsEnglishUnicode checks.
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        void* value = nullptr;
        UINT length = 0;
        *present = VerQueryValueW(block_.data(), path.c_str(), &value, &length) != FALSE;
        // A length of zero has to leave here, because length is unsigned and length - 1 below
        // would wrap to a huge count.
        if (!*present || length == 0) {
            return std::wstring();
        }
        // The length counts the terminating NUL.
        return std::wstring(static_cast<const wchar_t*>(value), length - 1);
    }

    std::vector<unsigned char> block_;
};

TEST_F(VersionResource, FixedPartCarriesTheProjectVersion) {
    constexpr DWORD most_significant = (DRAVIX_MODULE_VERSION_MAJOR << 16) | DRAVIX_MODULE_VERSION_MINOR;
    constexpr DWORD least_significant = (DRAVIX_MODULE_VERSION_PATCH << 16) | DRAVIX_MODULE_VERSION_TWEAK;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, most_significant);
    EXPECT_EQ(fixed->dwFileVersionLS, least_significant);
    EXPECT_EQ(fixed->dwProductVersionMS, most_significant);
    EXPECT_EQ(fixed->dwProductVersionLS, least_significant);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, OneTranslationUsEnglishUnicode) {
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(
        block_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes here, so 4 is exactly one pair of WORDs, language then code page; a
    // second translation would make it 8.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04B0);
}

TEST_F(VersionResource, StringValues) {
    struct Row {
        const wchar_t* key;
        const wchar_t* value;
    };
    const Row rows[] = {
        {L"CompanyName", L""},
        {L"FileDescription", L"Dravix Module"},
        {L"FileVersion", L"" DRAVIX_MODULE_VERSION_TEXT},
        {L"InternalName", L"Dravix"},
        {L"OriginalFilename", L"Dravix.DLL"},
        {L"ProductName", L"Dravix Module"},
        {L"ProductVersion", L"" DRAVIX_MODULE_VERSION_TEXT},
        // Present and empty: the module registers itself.
        {L"OLESelfRegister", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(std::wstring(row.key)));
        bool present = false;
        // A missing key also yields an empty string, which would match the rows that expect one,
        // so the check of present below is what tells the two apart.
        EXPECT_EQ(string_value(row.key, &present), row.value);
        EXPECT_TRUE(present);
    }
}

TEST(ModuleResources, ProjectNameStringAndRegistrationScript) {
    HMODULE module = dravix_module().handle;
    ASSERT_NE(module, nullptr);
    wchar_t name[32] = {};
    // LoadStringW returns the characters copied without the terminating NUL, hence 6 for the name
    // compared below.
    EXPECT_EQ(LoadStringW(module, 100, name, 32), 6);
    EXPECT_EQ(std::wstring(name), L"Dravix");
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(101), L"REGISTRY"), nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);
}

} // namespace
} // namespace dravix::test
