// The one writer of the command line's JSON lines: whatever a string holds,
// the line is JSON another program reads, and reads back as the string.

#include "StrictJson.h"
#include "cli/CliOutput.h"
#include "cli/JsonLine.h"
#include "cli/Utf8.h"

#include <gtest/gtest.h>

TEST (JsonLine, everyCharacterIsWrittenAsStrictJsonThatReadsBackAsIt)
{
    // Every character up to U+00FF and a few beyond, alone and inside a path.
    std::vector<juce::juce_wchar> characters;
    for (juce::juce_wchar c = 1; c < 0x100; ++c)
        characters.push_back (c);
    for (auto c : { 0x2028, 0x2029, 0x20ac, 0xfffd, 0xffff, 0x1f941, 0x10ffff })
        characters.push_back ((juce::juce_wchar) c);

    for (const auto c : characters)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c).toStdString());
        const auto text = "/tmp/port " + juce::String::charToString (c) + " name";
        const auto line = jsonLine (jsonObject ({ { "event", "status" }, { "text", text } }));

        EXPECT_EQ (strictJsonError (line), "") << line;
        EXPECT_EQ (line.find ('\n'), std::string::npos) << line;
        for (const auto byte : line)
            EXPECT_FALSE ((unsigned char) byte < 0x20 || byte == 0x7f) << "a raw control byte in " << line;
        EXPECT_EQ (juce::JSON::parse (juce::String::fromUTF8 (line.c_str()))["text"].toString(), text) << line;
    }

    // The old writer's escape for BEL is none of JSON's: the checker sees it.
    EXPECT_NE (strictJsonError (juce::JSON::toString (juce::var ("bel\a"), true).toStdString()), "");

    // The short escapes, and the \u form for the other controls.
    EXPECT_EQ (jsonLine (juce::var ("\"\\\b\f\n\r\t\a\x1b\x7f")), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0007\\u001b\\u007f\"");
    // Non-ASCII as UTF-8 bytes, not escapes.
    EXPECT_EQ (jsonLine (juce::var (juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\xa5\x81"))), "\"caf\xc3\xa9 \xf0\x9f\xa5\x81\"");
}

TEST (JsonLine, bytesAStringHoldsThatAreNotUtf8ComeOutAsTheReplacementCharacter)
{
    // fromUTF8 keeps the bytes it is given as they are, UTF-8 or not; a lead
    // byte at the end would lead JUCE's own walk through them past the end.
    struct Case { std::string bytes; std::string line; };
    const Case cases[] {
        { "QM4200 \xe2\x82", "\"QM4200 \xef\xbf\xbd\xef\xbf\xbd\"" },
        { "caf\xe9 \xff", "\"caf\xef\xbf\xbd \xef\xbf\xbd\"" },
        { "\xed\xa0\x80!", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto line = jsonLine (juce::var (juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size())));
        EXPECT_EQ (line, c.line);
        EXPECT_TRUE (isValidUtf8 (line));
    }
}

TEST (JsonLine, valuesOfEveryKindAreJson)
{
    juce::Array<juce::var> list { 1, "two", juce::var() };
    struct Case
    {
        juce::var value;
        std::string line;
    };

    const Case cases[] {
        { juce::var(), "null" },
        { true, "true" },
        { false, "false" },
        { 42, "42" },
        { (juce::int64) 5000000000LL, "5000000000" },
        { -7, "-7" },
        { 0.046, "0.046" },
        { 12.0, "12" },
        { 1.0e21, "1e+21" },
        { std::numeric_limits<double>::infinity(), "null" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { list, "[1, \"two\", null]" },
        { jsonObject ({ { "event", "progress" }, { "percent", 50 }, { "halfWritten", false } }),
          "{\"event\": \"progress\", \"percent\": 50, \"halfWritten\": false}" },
        { jsonObject ({}), "{}" },
        { juce::var::undefined(), "null" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto line = jsonLine (c.value);
        EXPECT_EQ (line, c.line);
        EXPECT_EQ (strictJsonError (line), "");
    }
}
