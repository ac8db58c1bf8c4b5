#include "update/BuildCode.h"

#include <gtest/gtest.h>

namespace
{
    BuildCodeBytes code (const std::string& text)
    {
        return buildCodeBytes (text);
    }
}

TEST (BuildCode, classifiesHardwareByCode)
{
    struct Case { std::string code; int hardwareClass; };
    const Case cases[] {
        { "20220818", 1 },             // from this date on: VI8871R hardware
        { "20220817", 2 },
        { "20000000", 2 },
        { "20999999", 1 },
        { "01000000", 1 },
        { "01zzzzzz", 1 },             // "01" followed by anything
        { "02220818", 2 },
        { "03220818", '3' },
        { "00220818", '0' },
        { "21220818", '2' },           // '2' not followed by '0' stops at c0
        { "19991231", '1' },
        { "20ABCDEF", '2' },           // unreadable digits claim no class
        { "2022081 ", '2' },
        { std::string ("20\x01" "20818", 8), '2' },  // a control byte is not the class 1
        { std::string (8, '\0'), 0 },  // nothing read yet
        { "\xE9" "1234567", -23 },     // signed 8-bit result
    };

    for (const auto& c : cases)
        EXPECT_EQ (classifyBuildCode (code (c.code).data()), c.hardwareClass) << c.code;
}

TEST (BuildCode, numberOfCharacters2To7OrMinusOneWhenNotAllDigits)
{
    EXPECT_EQ (buildCodeNumber (code ("20220818").data()), 220818);
    EXPECT_EQ (buildCodeNumber (code ("XX000001").data()), 1);
    EXPECT_EQ (buildCodeNumber (code ("2022O818").data()), -1);   // letter O
    EXPECT_EQ (buildCodeNumber (code ("202208").data()), -1);     // missing characters are zero bytes
}

TEST (BuildCode, onlyAReadableLargerFileCodeIsNewer)
{
    struct Case { std::string file, module; bool newer; };
    const Case cases[] {
        { "20220901", "20220801", true },
        { "20220801", "20220801", false },
        { "20220701", "20220801", false },
        { "20ABCDEF", "20220801", false },   // unreadable file code: never newer
        { "20220801", "20ABCDEF", false },   // unreadable module code: cannot be shown to be newer
        { "20220801", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isBuildCodeNewer (code (c.file), code (c.module)), c.newer) << c.file << " vs " << c.module;
}

TEST (BuildCode, bytesOfAStoredCodeTakeTheFirstEightAndPadWithZero)
{
    EXPECT_EQ (code ("2022"), (BuildCodeBytes { '2', '0', '2', '2', 0, 0, 0, 0 }));
    EXPECT_EQ (code ("2022081899"), (BuildCodeBytes { '2', '0', '2', '2', '0', '8', '1', '8' }));
    EXPECT_EQ (code ("\xFF"), (BuildCodeBytes { 0xFF, 0, 0, 0, 0, 0, 0, 0 }));
}
