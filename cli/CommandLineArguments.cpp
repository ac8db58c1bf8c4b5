#include "cli/CommandLineArguments.h"

#include "cli/PrintableText.h"
#include "cli/Utf8.h"

#include <string>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
/** The bytes of each argument. On Windows the ones the system keeps, in
    UTF-16, written as UTF-8 (argv holds them in the ANSI code page), as
    long as both list as many; a lone UTF-16 half stays no UTF-8. */
std::vector<std::string> argumentBytes (int argc, const char* const* argv)
{
    std::vector<std::string> bytes;
   #if JUCE_WINDOWS
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 0; i < count && count == argc; ++i)
        {
            std::string text;
            for (const auto* c = wide[i]; *c != 0; ++c)
            {
                char32_t u = (char16_t) *c;
                if (u >= 0xd800 && u <= 0xdbff && c[1] >= 0xdc00 && c[1] <= 0xdfff)
                    u = 0x10000 + ((u - 0xd800) << 10) + ((char16_t) *++c - 0xdc00);
                appendUtf8 (text, u);
            }
            bytes.push_back (std::move (text));
        }
        LocalFree (wide);
    }
    if ((int) bytes.size() == argc)
        return bytes;
    bytes.clear();
   #endif

    for (int i = 0; i < argc; ++i)
        bytes.emplace_back (argv[i] != nullptr ? argv[i] : "");
    return bytes;
}
} // namespace

CommandLineArguments readCommandLine (int argc, const char* const* argv, int first)
{
    const auto bytes = argumentBytes (argc, argv);

    CommandLineArguments result;
    for (int i = juce::jmax (first, 0); i < (int) bytes.size(); ++i)
    {
        const auto& argument = bytes[(size_t) i];
        if (! isValidUtf8 (argument))
        {
            result.arguments.clear();
            result.error = "argument " + juce::String (i) + " is not valid UTF-8 (each byte that is not shown as \\xNN): '"
                         + printableBytes (argument) + "'";
            return result;
        }
        result.arguments.add (juce::String::fromUTF8 (argument.data(), (int) argument.size()));
    }
    return result;
}
