// Outside text on the command line: which bytes are UTF-8, how control
// characters and bad bytes are shown, and the refusal of an argument that is
// not UTF-8.

#include "cli/CommandLineArguments.h"
#include "cli/PrintableText.h"
#include "cli/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks each byte string two ways, because the two functions answer different questions:
// isValidUtf8 judges the whole string, while utf8SequenceLength looks only at its start.
TEST (Utf8, onlyWellFormedSequencesAreValid)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool valid;
        // 0 when the string is empty or does not begin with a well-formed sequence. It is
        // independent of valid: "caf\xe9" is invalid as a whole but still gives 1, for the leading
        // c.
        std::size_t firstLength;   // utf8SequenceLength of the bytes
    };

    // Many rows sit on either side of a limit: ED 9F BF is U+D7FF and passes, while ED A0 80 would
    // be U+D800, a surrogate, and fails. "\xe2\x82" "A" is two literals because a hex escape takes
    // every hex digit that follows, so A would be read as part of it.
    const Case cases[] {
        { "ASCII", "QM4200 LP46", true, 1 },
        { "empty", "", true, 0 },
        { "two bytes, the lowest", "\xc2\x80", true, 2 },
        { "two bytes (e acute)", "caf\xc3\xa9", true, 1 },
        { "three bytes (euro)", "\xe2\x82\xac", true, 3 },
        { "three bytes, the lowest", "\xe0\xa0\x80", true, 3 },
        { "just below the surrogates", "\xed\x9f\xbf", true, 3 },
        { "just above the surrogates", "\xee\x80\x80", true, 3 },
        { "four bytes (drum emoji)", "\xf0\x9f\xa5\x81", true, 4 },
        { "the last code point", "\xf4\x8f\xbf\xbf", true, 4 },
        { "Latin-1 e acute", "caf\xe9", false, 1 },
        { "a lone lead byte", "\xe9", false, 0 },
        { "overlong slash in two bytes", "\xc0\xaf", false, 0 },
        { "overlong in two bytes, C1", "\xc1\xbf", false, 0 },
        { "overlong in three bytes", "\xe0\x80\xaf", false, 0 },
        { "overlong in four bytes", "\xf0\x80\x80\xaf", false, 0 },
        { "high surrogate", "\xed\xa0\x80", false, 0 },
        { "low surrogate", "\xed\xbf\xbf", false, 0 },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false, 0 },
        { "lead F5", "\xf5\x80\x80\x80", false, 0 },
        { "two bytes cut", "\xc3", false, 0 },
        { "three bytes cut", "\xe2\x82", false, 0 },
        { "four bytes cut", "\xf0\x9f\xa5", false, 0 },
        { "cut by an ASCII byte", "\xe2\x82" "A", false, 0 },
        { "a stray continuation byte", "\x80", false, 0 },
        { "a continuation byte after a whole sequence", "\xc3\xa9\xa9", false, 2 },
        { "0xFF", "\xff", false, 0 },
        { "0xFE", "\xfe", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isValidUtf8 (c.bytes), c.valid);
        EXPECT_EQ (utf8SequenceLength (c.bytes), c.firstLength);
    }
}

TEST (PrintableText, controlCharactersAndBadBytesAreShownAsEscapes)
{
    struct Case
    {
        juce::String text;
        // Lets only \n through; tab and carriage return are escaped either way.
        bool keepLineBreaks;
        juce::String shown;
    };

    const Case cases[] {
        { "QM4200 LP46 MIDI 1", false, "QM4200 LP46 MIDI 1" },
        { "QM310\x1b[2J\x07", false, "QM310\\x1b[2J\\x07" },
        { "a\tb\rc\nd", false, "a\\x09b\\x0dc\\x0ad" },
        { "a\tb\rc\nd", true, "a\\x09b\\x0dc\nd" },
        { "del\x7f", false, "del\\x7f" },
        { juce::String::fromUTF8 ("csi\xc2\x9b" "2J"), false, "csi\\u009b2J" },
        { juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\xa5\x81"), false, juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\xa5\x81") },
        { "C:\\Drums\\QM4200.bin", false, "C:\\Drums\\QM4200.bin" },
        { juce::String::fromUTF8 ("QM4200 \xe2\x82", 9), false, "QM4200 \\xe2\\x82" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        EXPECT_EQ (printableText (c.text, c.keepLineBreaks), c.shown);
        // Text that passes through twice must not change again. Doubling backslashes in
        // printableText would break this.
        EXPECT_EQ (printableText (printableText (c.text, c.keepLineBreaks), c.keepLineBreaks), c.shown) << "shown twice";
    }

    // Bytes: well-formed sequences as their characters, each other byte as itself in hex.
    EXPECT_EQ (printableBytes ("/tmp/caf\xe9/QM4200.bin"), "/tmp/caf\\xe9/QM4200.bin");
    // C3 lacks its continuation byte, so it alone is escaped and the 0x28 after it survives as
    // "(". The surrogate is escaped byte by byte, and 1B is escaped although it is valid ASCII.
    EXPECT_EQ (printableBytes ("\xc3\xa9\xc3\x28\xed\xa0\x80\xff\x1b"), juce::String::fromUTF8 ("\xc3\xa9") + "\\xc3(\\xed\\xa0\\x80\\xff\\x1b");
}

TEST (CommandLine, theFirstArgumentThatIsNotUtf8IsRefusedByItsPosition)
{
    const char* good[] { "velmora-updater-cli", "--folder", "/tmp/caf\xc3\xa9", "list" };
    const auto read = readCommandLine (4, good);
    EXPECT_TRUE (read.error.isEmpty()) << read.error;
    // The program name is left out, and joining checks count and order at once.
    EXPECT_EQ (read.arguments.joinIntoString ("|"), "--folder|" + juce::String::fromUTF8 ("/tmp/caf\xc3\xa9") + "|list");

    const char* bad[] { "velmora-updater-demo", "--cli", "update", "/tmp/caf\xe9/QM4200_20240115.bin", "--model", "\xff" };
    const auto refused = readCommandLine (6, bad);
    EXPECT_TRUE (refused.arguments.isEmpty());
    // Positions count from the program name as 0, so the path is argument 3. The bad byte in
    // argument 5 is not the one reported, and no partial list is returned.
    EXPECT_TRUE (refused.error.startsWith ("argument 3 is not valid UTF-8")) << refused.error;
    EXPECT_TRUE (refused.error.endsWith ("'/tmp/caf\\xe9/QM4200_20240115.bin'")) << refused.error;

    // Only from the first argument asked for.
    const char* badName[] { "\xff", "list" };
    // Starting at 1 skips the program name, so its bad byte causes no refusal.
    EXPECT_TRUE (readCommandLine (2, badName, 1).error.isEmpty());
}
