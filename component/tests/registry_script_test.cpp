// The registration script parser on its own: the subset it accepts, and everything it refuses
// before a single key is written.
#include "registry_script.h"

#include <gtest/gtest.h>

namespace dravix {
namespace {

const ScriptSubstitution substitutions[] = {
    {L"MODULE", L"C:\\it's here\\Dravix.dll"},
    {L"CLSID", L"{F6F6845D-8832-47B9-8488-DAB6BC87A1EB}"},
};

TEST(RegistryScript, ParsesKeysValuesFlagsAndSubstitutions) {
    const char script[] = "HKCR\r\n{\r\n"
                          "\tNoRemove CLSID\n"
                          "\t{\n"
                          "\t\tForceRemove %CLSID% = s 'Class ''quoted'''\n"
                          "\t\t{\n"
                          "\t\t\tForceRemove 'Programmable'\n"
                          "\t\t\tInprocServer32 = s '%MODULE%'\n"
                          "\t\t\t{\n"
                          "\t\t\t\tval ThreadingModel = s 'Both'\n"
                          "\t\t\t}\n"
                          "\t\t}\n"
                          "\t}\n"
                          "\tPlain.Key\n"
                          "}\n";
    std::vector<RegistryKey> keys;
    ASSERT_EQ(parse_registry_script(script, substitutions, keys), S_OK);
    ASSERT_EQ(keys.size(), 2u);
    const RegistryKey& clsid = keys[0];
    EXPECT_EQ(clsid.removal, RegistryKey::Removal::never);
    EXPECT_EQ(clsid.name, L"CLSID");
    EXPECT_TRUE(clsid.values.empty());
    ASSERT_EQ(clsid.subkeys.size(), 1u);
    const RegistryKey& object = clsid.subkeys[0];
    EXPECT_EQ(object.removal, RegistryKey::Removal::forced);
    EXPECT_EQ(object.name, L"{F6F6845D-8832-47B9-8488-DAB6BC87A1EB}");
    ASSERT_EQ(object.values.size(), 1u);
    EXPECT_EQ(object.values[0].name, L"");
    EXPECT_EQ(object.values[0].data, L"Class 'quoted'");
    ASSERT_EQ(object.subkeys.size(), 2u);
    EXPECT_EQ(object.subkeys[0].removal, RegistryKey::Removal::forced);
    EXPECT_EQ(object.subkeys[0].name, L"Programmable");
    EXPECT_TRUE(object.subkeys[0].values.empty());
    const RegistryKey& server = object.subkeys[1];
    EXPECT_EQ(server.removal, RegistryKey::Removal::normal);
    ASSERT_EQ(server.values.size(), 2u);
    EXPECT_EQ(server.values[0].data, L"C:\\it's here\\Dravix.dll"); // substituted after unquoting
    EXPECT_EQ(server.values[1].name, L"ThreadingModel");
    EXPECT_EQ(server.values[1].data, L"Both");
    EXPECT_EQ(keys[1].name, L"Plain.Key");
    EXPECT_TRUE(keys[1].subkeys.empty());
}

TEST(RegistryScript, RefusesAnythingOutsideTheSubset) {
    const char* const scripts[] = {
        "",
        "HKLM { Key }",                    // another root
        "HKCR",                            // no block
        "HKCR { Key",                      // unclosed
        "HKCR { Key } }",                  // closed twice
        "HKCR { Key } HKCR { }",           // a second root
        "HKCR { Key = d '1' }",            // a value type other than s
        "HKCR { Key = s 'unterminated }",  // open quote
        "HKCR { Key = s }",                // no text
        "HKCR { Key = 'text' }",           // no type
        "HKCR { val Name = s 'x' }",       // a value outside any key
        "HKCR { Key { val = s 'x' } }",    // a value without a name
        "HKCR { Key { val '' = s 'x' } }", // an empty value name
        "HKCR { '' }",                     // an empty key name
        "HKCR { 'A\\B' }",                 // a path, not one key
        "HKCR { Key = s '%UNKNOWN%' }",    // unknown substitution
        "HKCR { Key = s '50%' }",          // unterminated substitution
        "HKCR { %% }",                     // an empty substitution name
        "HKCR { Key = s 'caf\xc3\xa9' }",  // not ASCII
        "HKCR { NoRemove }",               // a flag without a key
        "HKCR { Key = s 'x' = s 'y' }",    // two default values
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::vector<RegistryKey> keys(1);
        EXPECT_EQ(parse_registry_script(script, substitutions, keys), script_refused);
        EXPECT_TRUE(keys.empty());
    }
}

} // namespace
} // namespace dravix
