// The trace's lines (docs/TRACE.md): a table of lines a reader takes or
// refuses, lines written and read back, whole trace files, and the writer
// under several threads at once, with a reader that stalls and on a full disk.

#include "device/MidiTrace.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
using midiTrace::Kind;
using Bytes = std::vector<std::uint8_t>;

// One row of the table. A good row is checked on kind, port, bytes and milliseconds, a bad one
// only on its error, so the fields between are placeholders there.
struct LineCase
{
    // Turned into the test's name with other characters replaced by underscores, so two names must
    // differ in more than punctuation.
    const char* name;
    std::string text;
    bool good;
    Kind kind = Kind::note;
    std::string port = {};
    Bytes bytes = {};
    std::int64_t milliseconds = 0;
    std::string error = {};          // a part of the error for a bad line
};

// GoogleTest prints a parameter with this operator. Printing the name keeps the output short,
// since one row's text is over two million characters.
std::ostream& operator<< (std::ostream& os, const LineCase& c) { return os << c.name; }

std::string repeated (const std::string& part, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// The time is seconds with exactly three decimals, so 12.345 reads as 12345 ms. The count before
// the hex is in bytes, not digits: 3 goes with F07EF7. The last row has 1048577 bytes, one over 1
// MiB, and must be refused for its count rather than for the length of its line.
const LineCase lineCases[] = {
    { "out", "0.002 out \"QM4200 LP46 MIDI 1\" 3 F07EF7", true, Kind::out, "QM4200 LP46 MIDI 1", { 0xF0, 0x7E, 0xF7 }, 2 },
    { "in lower-case hex", "12.345 in \"A\" 2 f0f7", true, Kind::in, "A", { 0xF0, 0xF7 }, 12345 },
    { "carriage return", "1.000 in \"A\" 1 F0\r", true, Kind::in, "A", { 0xF0 }, 1000 },
    { "escaped name", "0.000 open-in \"a \\\"b\\\" \\\\ \\x09\"", true, Kind::openIn, "a \"b\" \\ \t" },
    { "unsent", "0.100 unsent \"Out\"", true, Kind::unsent, "Out", {}, 100 },
    { "close-out", "0.100 close-out \"Out\"", true, Kind::closeOut, "Out", {}, 100 },
    { "empty port list", "0.000 inputs", true, Kind::inputs },
    { "note", "3.000 note phase writing", true, Kind::note, {}, {}, 3000 },
    { "empty note", "3.000 note", true, Kind::note, {}, {}, 3000 },
    { "port", "0.000 port in \"A\" card \"hw:1\" usb \"1-1.3\"", true, Kind::port, "A" },
    { "port with a later field", "0.000 port out \"A\" dock \"left\" serial \"X 1\"", true, Kind::port, "A" },
    { "port placed nowhere", "0.000 port out \"A\"", true, Kind::port, "A" },
    { "out-sum", "0.612 out-sum \"A\" 4689 7D01 9F86D081884C7D65", true, Kind::outSummary, "A", {}, 612 },
    { "in-sum lower-case", "0.612 in-sum \"A\" 1179 7d01 9f86d081884c7d65", true, Kind::inSummary, "A", {}, 612 },

    { "empty", "", false, Kind::note, {}, {}, 0, "empty" },
    { "no time", "out \"A\" 1 F0", false, Kind::note, {}, {}, 0, "time" },
    { "time without milliseconds", "1 out \"A\" 1 F0", false, Kind::note, {}, {}, 0, "time" },
    { "time with two decimals", "1.00 out \"A\" 1 F0", false, Kind::note, {}, {}, 0, "time" },
    { "huge time", "12345678901.000 note x", false, Kind::note, {}, {}, 0, "time" },
    { "unknown kind", "0.000 shout \"A\"", false, Kind::note, {}, {}, 0, "unknown kind" },
    { "only the time", "0.000", false, Kind::note, {}, {}, 0, "kind" },
    { "bad hex", "0.000 out \"A\" 2 F0G7", false, Kind::note, {}, {}, 0, "not hex" },
    { "odd hex", "0.000 out \"A\" 2 F07", false, Kind::note, {}, {}, 0, "count" },
    { "fewer bytes than counted", "0.000 in \"A\" 3 F0F7", false, Kind::note, {}, {}, 0, "count" },
    { "more bytes than counted", "0.000 in \"A\" 1 F0F7", false, Kind::note, {}, {}, 0, "count" },
    { "truncated after the name", "0.000 in \"A\"", false, Kind::note, {}, {}, 0, "count is missing" },
    { "truncated after the count", "0.000 in \"A\" 2", false, Kind::note, {}, {}, 0, "bytes are missing" },
    { "truncated in the name", "0.000 in \"QM4200 LP", false, Kind::note, {}, {}, 0, "not closed" },
    { "no port", "0.000 out", false, Kind::note, {}, {}, 0, "port name" },
    { "unquoted port", "0.000 out A 1 F0", false, Kind::note, {}, {}, 0, "double quotes" },
    { "zero bytes", "0.000 out \"A\" 0 ", false, Kind::note, {}, {}, 0, "from 1" },
    { "huge count", "0.000 out \"A\" 99999999 F0", false, Kind::note, {}, {}, 0, "from 1" },
    { "count not a number", "0.000 out \"A\" -1 F0", false, Kind::note, {}, {}, 0, "not a number" },
    { "something after the bytes", "0.000 out \"A\" 1 F0 F7", false, Kind::note, {}, {}, 0, "more after" },
    { "two spaces", "0.000  out \"A\" 1 F0", false, Kind::note, {}, {}, 0, "unknown kind" },
    { "bad escape in a name", "0.000 open-in \"\\q\"", false, Kind::note, {}, {}, 0, "bad escape" },
    { "short escape", "0.000 open-in \"\\x4\"", false, Kind::note, {}, {}, 0, "bad escape" },
    { "control byte in a name", "0.000 open-in \"a\tb\"", false, Kind::note, {}, {}, 0, "bad escape" },
    { "long name", "0.000 open-in \"" + std::string (5000, 'a') + "\"", false, Kind::note, {}, {}, 0, "longer" },
    { "too long", "0.000 note " + std::string (midiTrace::maxLineLength, 'a'), false, Kind::note, {}, {}, 0, "longer" },
    { "port without direction", "0.000 port \"A\"", false, Kind::note, {}, {}, 0, "direction" },
    { "port field without value", "0.000 port in \"A\" card", false, Kind::note, {}, {}, 0, "field" },
    { "port field unquoted", "0.000 port in \"A\" card hw:1", false, Kind::note, {}, {}, 0, "double quotes" },
    { "sum without digest", "0.000 out-sum \"A\" 4689 7D01", false, Kind::note, {}, {}, 0, "digest" },
    { "sum with a short digest", "0.000 in-sum \"A\" 4689 7D01 9F86D081", false, Kind::note, {}, {}, 0, "digest" },
    { "sum with a short kind", "0.000 in-sum \"A\" 4689 7D 9F86D081884C7D65", false, Kind::note, {}, {}, 0, "kind" },
    { "sum of nothing", "0.000 in-sum \"A\" 0 7D01 9F86D081884C7D65", false, Kind::note, {}, {}, 0, "from 1" },
    { "sum with bytes after", "0.000 out-sum \"A\" 9 7D01 9F86D081884C7D65 F0", false, Kind::note, {}, {}, 0, "more after" },
    { "message too large", "0.000 out \"A\" 1048577 " + repeated ("F0", 1048577), false, Kind::note, {}, {}, 0, "from 1" },
};

// Runs the one test body below once for each row of lineCases.
class TraceLines : public ::testing::TestWithParam<LineCase> {};
} // namespace

TEST_P (TraceLines, areReadOrRefused)
{
    const auto& c = GetParam();
    const auto parsed = midiTrace::parseLine (c.text);

    if (! c.good)
    {
        EXPECT_FALSE (parsed.line.has_value());
        // Only a part of the message is searched for, so its wording may change as long as the
        // part named in the row stays. The full error is printed on a mismatch.
        EXPECT_NE (parsed.error.find (c.error), std::string::npos) << parsed.error;
        return;
    }

    // ASSERT rather than EXPECT, because the line is dereferenced next and must exist.
    ASSERT_TRUE (parsed.line.has_value()) << parsed.error;
    const auto& line = *parsed.line;
    EXPECT_EQ (line.kind, c.kind);
    EXPECT_EQ (line.port, c.port);
    EXPECT_EQ (line.bytes, c.bytes);
    EXPECT_EQ (line.milliseconds, c.milliseconds);
}

INSTANTIATE_TEST_SUITE_P (Table, TraceLines, ::testing::ValuesIn (lineCases),
                          [] (const ::testing::TestParamInfo<LineCase>& row)
                          {
                              // GoogleTest takes only letters, digits and underscores in a name:
                              // "time with two decimals" becomes time_with_two_decimals. The cast
                              // to unsigned char is needed because isalnum is undefined for
                              // negative values.
                              std::string name = row.param.name;
                              for (auto& c : name)
                                  if (! std::isalnum ((unsigned char) c))
                                      c = '_';
                              return name;
                          });

TEST (MidiTrace, aLineWrittenReadsBackTheSame)
{
    midiTrace::Line out;
    out.kind = Kind::out;
    out.milliseconds = 61234;
    // A quote, a backslash, a tab and a two-byte UTF-8 letter: the first three would end or break
    // a quoted name if written raw, and the last must come back unchanged.
    out.port = "Name \"quoted\" \\ with\ttab \xC3\xA9";
    // 300 bytes wrap round after 255, so every byte value occurs at least once; index 256 gives 0
    // again and index 299 gives 43.
    for (int i = 0; i < 300; ++i)
        out.bytes.push_back ((std::uint8_t) i);

    midiTrace::Line list;
    list.kind = Kind::outputs;
    // The empty name in the middle must come back as an entry of its own, or the list would shrink
    // from three ports to two.
    list.ports = { "A", "", "B \"2\"" };

    midiTrace::Line note;
    note.kind = Kind::note;
    // The line break in this text must be escaped on writing, since a line in the file is one
    // event.
    note.text = "warning 42: Device has no response!\nnext line \\ \"quoted\"";

    for (const auto& line : { out, list, note })
    {
        const auto text = midiTrace::formatLine (line);
        // A raw line break would split the event in two when the file is read back line by line.
        EXPECT_EQ (text.find ('\n'), std::string::npos) << text;
        const auto parsed = midiTrace::parseLine (text);
        ASSERT_TRUE (parsed.line.has_value()) << parsed.error << "\n" << text;
        EXPECT_EQ (parsed.line->kind, line.kind);
        EXPECT_EQ (parsed.line->milliseconds, line.milliseconds);
        // All fields are compared for all three kinds, so one that a kind doesn't use must come
        // back at its default rather than with something left over.
        EXPECT_EQ (parsed.line->port, line.port);
        EXPECT_EQ (parsed.line->bytes, line.bytes);
        EXPECT_EQ (parsed.line->ports, line.ports);
        EXPECT_EQ (parsed.line->text, line.text);
    }
}

// Where a port sits and a summarised message come back as written: every
// field of the identity (a blank, a quote in a serial), the size, the
// kind's two bytes and the digest of the message's bytes.
TEST (MidiTrace, aPortLineAndASummaryLineReadBackTheSame)
{
    midiTrace::Line place;
    place.kind = Kind::port;
    place.input = true;
    place.port = "QM4200 LP46 MIDI 1 #2";
    // Five fields, each with a different value, so that two swapped on writing or reading would
    // show.
    place.identity = { "hw:2,0,0", "hw:2", "1-1.2", "A\"B 7", "QM4200 at usb-0000:00:14.0-1.2" };

    Bytes dataBlock (4689, 0x11);
    // Bytes 4 and 5 are the two that the summary shows as its kind, here 7D01; the size comes from
    // the length, 4689.
    dataBlock[0] = 0xF0, dataBlock[4] = 0x7D, dataBlock[5] = 0x01, dataBlock.back() = 0xF7;
    auto summary = midiTrace::summaryOf (false, "Out", dataBlock.data(), dataBlock.size());
    // The time is set by hand to a fixed value so that the exact text below can be compared: 1500
    // ms is written as 1.500.
    summary.milliseconds = 1500;

    for (const auto& line : { place, summary })
    {
        const auto text = midiTrace::formatLine (line);
        const auto parsed = midiTrace::parseLine (text);
        ASSERT_TRUE (parsed.line.has_value()) << parsed.error << "\n" << text;
        EXPECT_EQ (parsed.line->kind, line.kind) << text;
        EXPECT_EQ (parsed.line->port, line.port);
        EXPECT_EQ (parsed.line->input, line.input);
        // The summary goes through this check too: it carries no identity, so an empty one must
        // come back.
        EXPECT_EQ (parsed.line->identity, line.identity) << text;
        EXPECT_EQ (parsed.line->size, line.size);
        EXPECT_EQ (parsed.line->messageKind, line.messageKind);
        EXPECT_EQ (parsed.line->digest, line.digest);
        // Neither kind of line carries message bytes; a summary has only the size, the kind and
        // the digest.
        EXPECT_TRUE (parsed.line->bytes.empty());
    }
    // Pins the exact text, which reading back alone can't do: a change made in both writer and
    // reader would still pass the loop above.
    EXPECT_EQ (midiTrace::formatLine (summary), "1.500 out-sum \"Out\" 4689 7D01 " + summary.digest);
    // The digest is kept as hex text, two characters for each byte.
    EXPECT_EQ (summary.digest.size(), 2 * midiTrace::digestBytes);

    // One byte changed anywhere changes the digest.
    auto changed = dataBlock;
    // Flips the lowest bit, 0x11 to 0x10. Size and kind stay the same, so the digest alone tells
    // the two messages apart.
    changed[4000] ^= 0x01;
    EXPECT_NE (midiTrace::messageDigest (changed.data(), changed.size()), summary.digest);
}

TEST (MidiTrace, theHeaderNamesTheFormatAndTheProgram)
{
    std::string error;
    // The first three words are the format's name, its number and the start time. All that follows
    // is the program, blanks included, so "velmora-updater-cli 4.15" stays in one piece.
    const auto header = midiTrace::parseHeader ("velmora-trace 1 2024-05-01T12:00:00.000+0200 velmora-updater-cli 4.15", error);
    ASSERT_TRUE (header.has_value()) << error;
    EXPECT_EQ (header->format, 1);
    EXPECT_EQ (header->started, "2024-05-01T12:00:00.000+0200");
    EXPECT_EQ (header->program, "velmora-updater-cli 4.15");

    // Formats 1 and 2 are read; 3 is refused with its number in the error, so a trace from a later
    // program is told apart from a file that is no trace at all.
    EXPECT_TRUE (midiTrace::parseHeader ("velmora-trace 2 2024-05-01T12:00:00.000+0200 x", error).has_value()) << error;
    EXPECT_FALSE (midiTrace::parseHeader ("velmora-trace 3 2024-05-01T12:00:00.000+0200 x", error).has_value());
    EXPECT_NE (error.find ("format version is 3"), std::string::npos) << error;
    // An event line, a header without a number and an empty text are each refused as a header.
    EXPECT_FALSE (midiTrace::parseHeader ("0.000 out \"A\" 1 F0", error).has_value());
    EXPECT_FALSE (midiTrace::parseHeader ("velmora-trace x", error).has_value());
    EXPECT_FALSE (midiTrace::parseHeader ("", error).has_value());
}

TEST (MidiTrace, aTraceFileIsReadWholeOrRefusedNamingTheLine)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("trace.txt");
    std::string error;

    const std::string header = "velmora-trace 1 2024-05-01T12:00:00.000+0200 test\n";
    file.replaceWithText (header + "0.000 inputs \"A\"\n0.000 outputs \"A\"\n0.001 out \"A\" 1 F0\n0.002 in \"A\" 1 F7\n");
    auto trace = midiTrace::readFile (file, error);
    ASSERT_TRUE (trace.has_value()) << error;
    EXPECT_EQ (trace->header.program, "test");
    ASSERT_EQ (trace->lines.size(), 4u);
    EXPECT_EQ (trace->lines[3].bytes, Bytes { 0xF7 });

    // Cut short by a crash in the middle of its last line: the whole lines count.
    file.replaceWithText (header + "0.001 out \"A\" 1 F0\n0.002 in \"A\" 2 F0");
    trace = midiTrace::readFile (file, error);
    ASSERT_TRUE (trace.has_value()) << error;
    EXPECT_EQ (trace->lines.size(), 1u);

    // A bad line anywhere else refuses the trace, naming the line.
    file.replaceWithText (header + "0.001 out \"A\" 1 F0\n0.002 in \"A\" 2 F0ZZ\n0.003 note x\n");
    EXPECT_FALSE (midiTrace::readFile (file, error).has_value());
    EXPECT_NE (error.find ("line 3"), std::string::npos) << error;

    file.replaceWithText ("0.001 out \"A\" 1 F0\n");
    EXPECT_FALSE (midiTrace::readFile (file, error).has_value());
    EXPECT_NE (error.find ("not a trace"), std::string::npos) << error;

    // An empty file has no header line, so it's refused rather than read as a trace without
    // events.
    file.replaceWithText ("");
    EXPECT_FALSE (midiTrace::readFile (file, error).has_value());

    // A line without end is refused once it passes the limit, before it is all read.
    {
        // The stream has a scope of its own so that it's flushed and closed before the file is
        // read. JUCE opens an existing file at its end, hence the move to the start and the
        // truncation.
        juce::FileOutputStream stream (file);
        stream.setPosition (0);
        stream.truncate();
        stream.writeText (header + "0.000 note ", false, false, nullptr);
        const std::string block (1 << 20, 'a');
        // Six blocks of 1 MiB without a line end, more than one line may have.
        for (int i = 0; i < 6; ++i)
            stream.write (block.data(), block.size());
    }
    // An unfinished last line is otherwise just left out, but one over the limit refuses the
    // trace.
    EXPECT_FALSE (midiTrace::readFile (file, error).has_value());
    EXPECT_NE (error.find ("line 2: the line is longer"), std::string::npos) << error;

    EXPECT_FALSE (midiTrace::readFile (temp.folder.getChildFile ("missing.txt"), error).has_value());
    EXPECT_NE (error.find ("does not exist"), std::string::npos) << error;
    // A folder exists but can't be read as a trace, so it must end in an error as well.
    EXPECT_FALSE (midiTrace::readFile (temp.folder, error).has_value());
}

// A trace of format 1 is read as before (a kind it never had is an error);
// from format 2 on, a line of a kind this reader does not know is skipped
// and counted, and every line keeps its own number in the file.
TEST (MidiTrace, aLaterKindIsSkippedFromFormatTwoOnAndLinesKeepTheirNumbers)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("trace.txt");
    std::string error;
    const std::string body = "0.000 inputs \"A\"\n0.001 wink \"A\" 3\n0.002 out \"A\" 1 F0\n";

    // Both files have the same events; only the number in the header differs, and that decides
    // whether the unknown kind is an error or is skipped.
    file.replaceWithText ("velmora-trace 1 2024-05-01T12:00:00.000+0200 old\n" + body);
    EXPECT_FALSE (midiTrace::readFile (file, error).has_value());
    EXPECT_NE (error.find ("line 3: unknown kind of event 'wink'"), std::string::npos) << error;

    file.replaceWithText ("velmora-trace 2 2024-05-01T12:00:00.000+0200 new\n" + body);
    const auto trace = midiTrace::readFile (file, error);
    ASSERT_TRUE (trace.has_value()) << error;
    EXPECT_EQ (trace->linesSkipped, 1u);
    ASSERT_EQ (trace->lines.size(), 2u);
    EXPECT_EQ (trace->lines[0].number, 2u);
    EXPECT_EQ (trace->lines[1].number, 4u);
    // Format 2 alone doesn't make a trace a summary.
    EXPECT_FALSE (midiTrace::isSummary (*trace));

    // A known kind written badly is still an error, in any format.
    file.replaceWithText ("velmora-trace 2 2024-05-01T12:00:00.000+0200 new\n0.001 out-sum \"A\" 3\n");
    EXPECT_FALSE (midiTrace::readFile (file, error).has_value());
    EXPECT_NE (error.find ("line 2"), std::string::npos) << error;
}

// A summary trace keeps the first messages whole (the search and the
// readout replay from them), then writes the long ones as summary lines and
// the short ones whole; a full trace keeps every byte.
TEST (MidiTrace, aSummaryTraceKeepsTheFirstMessagesWholeThenSummarisesTheLongOnes)
{
    TempFolder temp;
    const Bytes longMessage (4689, 0x22), shortMessage (13, 0x33);
    // Enough long messages to use up the part kept whole, and 20 more. With 256 KiB that is 262144
    // / 4689 = 55, plus 20, so 75.
    const auto messages = (std::size_t) (midiTrace::summaryWholeFirstBytes / longMessage.size()) + 20;

    for (const auto level : { midiTrace::Level::full, midiTrace::Level::summary })
    {
        SCOPED_TRACE (level == midiTrace::Level::full ? "full" : "summary");
        const auto file = temp.folder.getChildFile (level == midiTrace::Level::full ? "full.trace" : "summary.trace");
        std::string error;
        {
            // The trace lives only in this block: it's destroyed, and its lines are in the file,
            // before readFile opens it.
            auto trace = MidiTrace::create (file, "test 1", error, {}, level);
            ASSERT_NE (trace, nullptr) << error;
            for (std::size_t i = 0; i < messages; ++i)
            {
                // The flag is the direction: false is written as out, true as in. Long messages
                // therefore all go out and short ones all come in, which lets the loop below tell
                // them apart by kind.
                trace->message (false, "A", longMessage.data(), longMessage.size());
                trace->message (true, "A", shortMessage.data(), shortMessage.size());
            }
        }

        const auto trace = midiTrace::readFile (file, error);
        ASSERT_TRUE (trace.has_value()) << error;
        // Each message gets exactly one line at either level; summarising shortens a line but
        // drops none.
        ASSERT_EQ (trace->lines.size(), 2 * messages);
        std::size_t whole = 0, summarised = 0;
        for (const auto& line : trace->lines)
        {
            if (line.kind == Kind::out)
                ++whole;
            if (line.kind == Kind::outSummary)
            {
                ++summarised;
                // All long messages are the same, so each summary must carry the same digest, and
                // it must be that of the real bytes.
                EXPECT_EQ (line.digest, midiTrace::messageDigest (longMessage.data(), longMessage.size()));
            }
            if (line.kind == Kind::in)
            {
                // Holds for both levels: a short message stays whole even after the long ones are
                // being summarised.
                EXPECT_EQ (line.bytes, shortMessage);
            }
        }
        if (level == midiTrace::Level::full)
        {
            EXPECT_EQ (whole, messages);
            EXPECT_FALSE (midiTrace::isSummary (*trace));
            continue;
        }
        EXPECT_TRUE (midiTrace::isSummary (*trace));
        EXPECT_EQ (trace->header.format, midiTrace::formatVersion);
        // The bounds are loose on purpose: with 75 messages, 41 to 64 may be whole, so the test
        // doesn't depend on exactly what counts towards the limit.
        EXPECT_GT (whole, 40u);   // the first 256 KiB
        EXPECT_LT (whole, messages - 10);
        // No long message may be missing or written both ways.
        EXPECT_EQ (whole + summarised, messages);
        // The summarised lines come after every whole one.
        const auto firstSummary = std::find_if (trace->lines.begin(), trace->lines.end(), [] (const midiTrace::Line& l)
                                                { return l.kind == Kind::outSummary; });
        EXPECT_TRUE (std::none_of (firstSummary, trace->lines.end(), [] (const midiTrace::Line& l) { return l.kind == Kind::out; }));
    }
}

TEST (MidiTrace, linesFromSeveralThreadsNeverMix)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("trace.txt");
    std::string error;
    auto trace = MidiTrace::create (file, "velmora-unit-tests 1.0", error);
    ASSERT_NE (trace, nullptr) << error;

    // 4 threads with 300 events each make 1200 lines. Each thread has its own message length, from
    // 5 bytes for the first to 3005 for the last, so a torn or mixed line would break the byte
    // count and refuse the file.
    constexpr int threads = 4, each = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
    {
        writers.emplace_back ([&trace, t]
        {
            const Bytes message (t * 1000 + 5, (std::uint8_t) t);
            for (int i = 0; i < each; ++i)
            {
                // Turns through the three kinds: 0 is a note, 1 an incoming message, 2 an outgoing
                // one, 100 of each for every thread.
                if (i % 3 == 0)
                    trace->note ("thread " + std::to_string (t));
                else
                    trace->message (i % 3 == 1, "Port " + std::to_string (t), message.data(), message.size());
            }
        });
    }
    // All writers must be joined before the trace is reset, since they use it by reference.
    for (auto& w : writers)
        w.join();
    EXPECT_FALSE (trace->hasFailed());
    // Destroying the trace completes the file; hasFailed had to be asked before, while the object
    // still existed.
    trace.reset();

    const auto read = midiTrace::readFile (file, error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_EQ (read->lines.size(), (std::size_t) (threads * each));
    EXPECT_EQ (read->header.program, "velmora-unit-tests 1.0");

    // Times never go back.
    for (std::size_t i = 1; i < read->lines.size(); ++i)
        ASSERT_LE (read->lines[i - 1].milliseconds, read->lines[i].milliseconds);
}

TEST (MidiTrace, aFileThatCannotBeOpenedIsNamed)
{
    TempFolder temp;
    std::string error;
    // The path is a folder, so no file can be opened there; the error must give the full path, as
    // that is what a user can act on.
    EXPECT_EQ (MidiTrace::create (temp.folder, "x", error), nullptr);
    EXPECT_NE (error.find (temp.folder.getFullPathName().toStdString()), std::string::npos) << error;
    // Missing parent folders are not created for a trace.
    EXPECT_EQ (MidiTrace::create (temp.folder.getChildFile ("no/such/folder/trace.txt"), "x", error), nullptr);
}

// A trace is output: it never lands on a file the run reads (by any name),
// never goes through a link, and never empties a file that holds anything
// but a trace. Each refused file is left as it was.
TEST (MidiTrace, aTraceIsWrittenOnlyWhereATraceMayGo)
{
    TempFolder temp;
    const auto image = temp.folder.getChildFile ("QM4200_20240115.bin");
    const auto history = temp.folder.getChildFile ("history.jsonl");
    const auto notes = temp.folder.getChildFile ("notes.txt");
    const auto oldTrace = temp.folder.getChildFile ("old.trace");
    const auto empty = temp.folder.getChildFile ("empty.trace");
    ASSERT_TRUE (image.replaceWithText ("firmware bytes"));
    ASSERT_TRUE (history.replaceWithText ("{\"schema\":2}\n"));
    ASSERT_TRUE (notes.replaceWithText ("a technician's notes"));
    ASSERT_TRUE (oldTrace.replaceWithText ("velmora-trace 1 2024-05-01T12:00:00.000+0200 x\n"));
    ASSERT_TRUE (empty.create());
    // Handed to create as the files that the run reads; a trace must not replace either of them.
    const std::vector<juce::File> inputs { image, history };

    // A null "why" means that the path must be accepted; otherwise it's the part of the error to
    // look for. "keeps" is the file whose content must survive, which for a link is its target and
    // not the link.
    struct Case { const char* name; juce::File path; const char* why; juce::File keeps; };
    std::vector<Case> cases {
        { "an input", image, "which this run reads", image },
        { "the history", history, "which this run reads", history },
        { "a file that is not a trace", notes, "holds something other than a trace", notes },
        { "an earlier trace", oldTrace, nullptr, {} },
        { "an empty file", empty, nullptr, {} },
        { "a new file", temp.folder.getChildFile ("new.trace"), nullptr, {} },
    };
   #if ! JUCE_WINDOWS
    const auto link = temp.folder.getChildFile ("link.trace");
    // The file it's called on is the target, the argument is the link to make, and true allows
    // replacing one already there.
    ASSERT_TRUE (notes.createSymbolicLink (link, true));
    const auto linkToTrace = temp.folder.getChildFile ("link-to-trace.trace");
    // The target is a trace and could be replaced under its own name, so this case shows that the
    // link itself is the reason for the refusal.
    ASSERT_TRUE (oldTrace.createSymbolicLink (linkToTrace, true));
    const auto hardLink = temp.folder.getChildFile ("hard.bin");
    // A hard link has a path of its own but is the same file as the image and doesn't look like a
    // link. Comparing paths wouldn't find it; the file's identity has to be compared.
    ASSERT_EQ (::link (image.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    cases.push_back ({ "a link", link, "is a link", notes });
    cases.push_back ({ "a link to a trace", linkToTrace, "is a link", oldTrace });
    cases.push_back ({ "an input by another name (a hard link)", hardLink, "which this run reads", image });
   #endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Read before create runs, so that a refusal that came only after emptying the file would
        // be noticed.
        const auto before = c.keeps.loadFileAsString();
        std::string error;
        auto trace = MidiTrace::create (c.path, "x", error, inputs);
        if (c.why != nullptr)
        {
            EXPECT_EQ (trace, nullptr);
            EXPECT_NE (error.find (c.why), std::string::npos) << error;
            // The error names the path as it was given, for a link the link's own path and not its
            // target's.
            EXPECT_NE (error.find (c.path.getFullPathName().toStdString()), std::string::npos) << error;
            EXPECT_EQ (c.keeps.loadFileAsString(), before);
        }
        else
        {
            ASSERT_NE (trace, nullptr) << error;
            // Ends the trace first, so that its header is in the file when it's read below.
            trace.reset();
            EXPECT_TRUE (c.path.loadFileAsString().startsWith ("velmora-trace " + juce::String (midiTrace::formatVersion) + " ")) << c.path.loadFileAsString();
            // The date comes from the header of the old trace; finding it would mean that the new
            // one was added behind the old instead of replacing it.
            EXPECT_FALSE (c.path.loadFileAsString().contains ("2024-05-01")) << "emptied first";
        }
    }
}

#if ! JUCE_WINDOWS
// Whoever records an event never waits on the trace: a reader that takes
// nothing (a FIFO nobody reads) or a disk that fills up cuts the trace, never
// the caller; what is missing is counted and said.
TEST (MidiTrace, aStalledReaderOrAFullDiskCutsTheTraceNeverItsWriters)
{
    TempFolder temp;
    const Bytes block (0x10000, 0x42);   // a line of 128 KiB of hex
    // Each line takes 0x20000 characters for its bytes alone, since 0x10000 bytes need two hex
    // digits each. This is 16 lines more than the queue may hold, so some have to be dropped when
    // nothing is taken out.
    const auto lines = (int) (MidiTrace::maxQueuedBytes / 0x20000) + 16;

    {
        SCOPED_TRACE ("a FIFO whose reader never reads");
        const auto fifo = temp.folder.getChildFile ("stalled.trace").getFullPathName().toStdString();
        ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
        // With O_NONBLOCK, opening the read end returns at once although there is no writer yet.
        // The reader has to be open before the trace is created, because opening a FIFO for
        // writing waits or fails while it has none.
        const auto reader = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE (reader, 0);

        std::string error;
        auto trace = MidiTrace::create (juce::File (fifo), "x", error);
        ASSERT_NE (trace, nullptr) << error;
        for (int i = 0; i < lines; ++i)
            trace->message (false, "Port", block.data(), block.size());   // would hang here if it waited
        // Must return although the reader is still open and takes nothing. The end is closed only
        // after the checks, so the trace meets a stalled reader, not one that has gone.
        trace->finish();

        EXPECT_TRUE (trace->hasFailed());
        // The lines over the queue's limit are counted, so the loss can be reported and not just
        // noticed.
        EXPECT_GT (trace->getLinesDropped(), 0u) << trace->getFailure();
        EXPECT_NE (trace->getFailure().find ("its reader stopped taking it"), std::string::npos) << trace->getFailure();
        ::close (reader);
    }
    {
        SCOPED_TRACE ("a disk that fills up");
        const auto file = temp.folder.getChildFile ("full.trace");
        std::string error;
        auto trace = MidiTrace::create (file, "x", error);
        ASSERT_NE (trace, nullptr) << error;
        {
            // The limit of 0x40000 bytes is 256 KiB, while eight lines of 128 KiB of hex need over
            // 1 MiB, so writing fails part of the way. The block ends the full disk before the
            // checks.
            FullDiskAt full (0x40000);
            for (int i = 0; i < 8; ++i)
                trace->message (false, "Port", block.data(), block.size());
            // Called while the disk is still full, so that the failed write happens inside this
            // block.
            trace->finish();
        }
        EXPECT_TRUE (trace->hasFailed());
        // No line is counted as dropped here: the eight were taken, and it was the writing that
        // failed. The failure text is what tells the user, so a caller must look at hasFailed and
        // not only at this count.
        EXPECT_EQ (trace->getLinesDropped(), 0u);
        EXPECT_FALSE (trace->getFailure().empty());
        trace->note ("after the end: not recorded");   // and no harm done
    }
}
#endif
