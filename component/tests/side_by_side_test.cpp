// Which server a client of this bitness gets: COM must load the Dravix.dll named by
// DRAVIX_EXPECTED_SERVER (a Windows path), the one registered in this client's registry view.
#include "com_test_support.h"
#include "server_module.h"

namespace dravix::test {
namespace {

TEST(SideBySide, ClientGetsTheServerOfItsOwnBitness) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"DRAVIX_EXPECTED_SERVER", expected, MAX_PATH), 0u)
        << "set DRAVIX_EXPECTED_SERVER to the Windows path of the Dravix.dll this client must get";

    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(L"Dravix.CoDravix", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_CoDravix));
    Ref<IDravix> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, object.put_void()), S_OK);

    // The module that holds the object's code is the server COM loaded.
    const std::wstring loaded = server_of(object.get());
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(folded(loaded), folded(expected));

    LONG lines = 0;
    EXPECT_EQ(object->get_lines(&lines), S_OK);
    EXPECT_EQ(lines, 128);
}

} // namespace
} // namespace dravix::test
