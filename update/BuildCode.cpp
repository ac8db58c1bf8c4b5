/*
 * Turns eight-byte build codes into a hardware class and an ordering number, the latter from the
 * six digits after the first two characters. Text goes through buildCodeBytes first, which
 * supplies the eight bytes the pointer functions may read.
 */
#include "update/BuildCode.h"

namespace
{
    constexpr int class2Below = 220818;

    std::int8_t asClass (std::uint8_t character)
    {
        return static_cast<std::int8_t> (character);
    }
}

int buildCodeNumber (const std::uint8_t* code)
{
    int number = 0;

    for (int i = 2; i < 8; ++i)
    {
        if (code[i] < '0' || code[i] > '9')
            return -1;

        number = number * 10 + (code[i] - '0');
    }

    return number;
}

std::int8_t classifyBuildCode (const std::uint8_t* code)
{
    if (code[0] == '2' && code[1] == '0')
    {
        const auto number = buildCodeNumber (code);

        if (number < 0)
            return asClass (code[0]);

        // "20220817" gives 220817 and class 2; "20220818" gives 220818, which is not below the
        // limit, and class 1.
        return number < class2Below ? 2 : 1;
    }

    if (code[0] == '0')
    {
        if (code[1] == '1')
            return 1;

        if (code[1] == '2')
            return 2;

        return asClass (code[1]);
    }

    return asClass (code[0]);
}

bool isBuildCodeNewer (const BuildCodeBytes& fileCode, const BuildCodeBytes& moduleCode)
{
    const auto file = buildCodeNumber (fileCode.data());
    const auto module = buildCodeNumber (moduleCode.data());
    // An unreadable code yields -1, so without the range checks a readable file would count as
    // newer than an unreadable module.
    return file >= 0 && module >= 0 && file > module;
}

BuildCodeBytes buildCodeBytes (const std::string& text)
{
    BuildCodeBytes bytes {};

    for (std::size_t i = 0; i < bytes.size() && i < text.size(); ++i)
        bytes[i] = static_cast<std::uint8_t> (text[i]);

    return bytes;
}
