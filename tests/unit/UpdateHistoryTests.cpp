// The update history file (JSON lines: an update's begin and end, a
// verification's end) and the SHA-256 digest of the firmware file it records.

#include "update/FileDigest.h"
#include "update/UpdateHistory.h"

#include "UpdateTestFiles.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#ifndef _WIN32
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// Failures show the record, not its bytes.
void PrintTo (const HistoryRecord& r, std::ostream* out)
{
    *out << juce::JSON::toString (historyRecordToJson (r), true);
}

using updatetest::Bytes;
using updatetest::TempFolder;

namespace
{
    // Only builds a path: juce::File touches no disk here, so a test can name a file in folders
    // that do not exist yet and leave creating them to the code it calls.
    juce::File fileIn (const TempFolder& folder, const std::string& name)
    {
        return juce::File (folder.path (name));
    }

    // The seed is fixed, so a given count yields the same bytes on every run and a failing size
    // can be run again. A shorter result is a prefix of a longer one.
    Bytes patternBytes (std::size_t count)
    {
        Bytes bytes (count);
        std::uint32_t x = 0x12345678;
        for (auto& b : bytes)
        {
            // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. The next line
            // takes the top byte because the low bits repeat quickly: with an odd factor and an
            // odd addend the lowest bit just alternates.
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t> (x >> 24);
        }
        return bytes;
    }

    // Puts raw text in place without going through appendHistoryRecord, so tests can plant damaged
    // or foreign lines. Binary mode keeps "\n" one byte on Windows too, trunc drops what an
    // earlier case left, and the stream closes on return, so a reader called next sees the whole
    // text.
    void writeText (const juce::File& file, const std::string& text)
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    // Binary again, so that counting '\n' and looking at the last byte see what is really in the
    // file. A file that cannot be opened gives an empty string.
    std::string readText (const juce::File& file)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    // A finished update, and the base of most cases below. Tests compare whole records and also
    // search its JSON for "QM4200 MIDI 1" and "V2.1", so a change to these values must be carried
    // over there. identity, warningCode and firstDifference stay at their defaults.
    HistoryRecord completedRecord()
    {
        HistoryRecord r;
        r.id = "20240501T100000.000Z-0123456789abcdef";
        r.kind = HistoryKind::update;
        r.program = "velmora-updater";
        r.programVersion = "4.15";
        r.inputPort = "QM4200 MIDI 1";
        r.outputPort = "QM4200 MIDI 1 #2";
        r.model = "QM4200";
        // Build code first, then version; the sound pairs below hold the version first, then the
        // ROM. The version left empty in firmwareAfter covers a value that was not known.
        r.firmwareBefore = { "20231101", "1.02" };
        r.firmwareAfter = { "20240115", "" };
        r.soundBefore = { "V2.1", "QM4200 Studio Kits" };
        r.soundAfter = { "V2.2", "QM4200 Studio Kits" };
        r.fileName = "QM4200_v1.03.bin";
        r.fileSize = 201326592;
        // Simply a well-formed digest, that of "abc" in the vectors below; it belongs to no file
        // of the size given above.
        r.fileSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        r.outcome = HistoryOutcome::updated;
        r.flashTouched = true;
        r.durationSeconds = 734.25;
        r.time = "2024-05-01T10:11:12.345Z";
        return r;
    }

    // Strings and numbers that strain the format: quotes, a backslash, characters of two and four
    // UTF-8 bytes, and a size above 2^32 that a 32-bit field would cut. Because its duration is
    // rounded when stored, a record read back does not equal this one as a whole; tests compare
    // single fields or adjust the duration first.
    HistoryRecord warningRecord()
    {
        HistoryRecord r;
        r.id = "20240502T235900.000Z-fedcba9876543210";
        r.program = "velmora-updater-cli";
        r.inputPort = juce::String::fromUTF8 ("Vexar \"65\" \\ p\xc3\xb6rt \xf0\x9f\xa5\x81");
        r.identity = "Vexar 65 rev B";
        r.model = "Vexar 65";
        r.fileName = juce::String::fromUTF8 ("V\xc3\xa9xar65 image.bin");
        r.fileSize = 5000000000LL;
        r.outcome = HistoryOutcome::warning;
        r.warningCode = 27;
        r.durationSeconds = 12.3456;   // kept to the millisecond
        r.time = "2024-05-02T23:59:59.001Z";
        return r;
    }

    // A verification writes nothing to the device, so the versions after equal those before and
    // flashTouched is false. The first difference, 0x493e1, is 300001 in decimal.
    HistoryRecord differsRecord()
    {
        auto r = completedRecord();
        r.id = "20240503T080000.000Z-00000000000000ff";
        r.kind = HistoryKind::verify;
        r.firmwareAfter = r.firmwareBefore;
        r.soundAfter = r.soundBefore;
        r.outcome = HistoryOutcome::differs;
        r.flashTouched = false;
        r.firstDifference = 0x493e1;
        return r;
    }

    // The true asks JUCE for JSON on a single line. There is no line end in the result, so callers
    // add "\n" themselves, or leave it out to get an unterminated last line.
    std::string lineOf (const HistoryRecord& record)
    {
        return juce::JSON::toString (historyRecordToJson (record), true).toStdString();
    }

    /** Sets (or, given nothing, removes) an environment variable, and puts
        back what was there when it goes. */
    class ScopedEnvironment
    {
    public:
        // The old value is copied into a string before the variable is changed, since the pointer
        // from getenv may not survive the change. The name is kept as a pointer and used again in
        // the destructor, so it must outlive the object; string literals do.
        ScopedEnvironment (const char* variable, std::optional<std::string> value) : name (variable)
        {
            if (const auto* before = std::getenv (variable))
                previous = before;
            set (value);
        }

        ~ScopedEnvironment() { set (previous); }

        // A copy would put the old value back when it went, while the original was still meant to
        // hold the new one.
        ScopedEnvironment (const ScopedEnvironment&) = delete;
        ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    private:
        void set (const std::optional<std::string>& value)
        {
           #ifdef _WIN32
            // On Windows an empty value removes the variable, so empty and unset are the same
            // there. The POSIX branch keeps them apart, and the cases that tell an empty variable
            // from a missing one run only there.
            _putenv_s (name, value ? value->c_str() : "");
           #else
            if (value)
                ::setenv (name, value->c_str(), 1);
            else
                ::unsetenv (name);
           #endif
        }

        const char* name;
        // Empty when the variable was not set before; the destructor then removes it instead of
        // leaving it behind as an empty string.
        std::optional<std::string> previous;
    };
}

//==============================================================================
TEST (FileDigest, sha256OfKnownMessages)
{
    // Fixed digests, so the test does not lean on another implementation. The empty message has
    // nothing but padding; the last one has 56 bytes, and with one marker byte and the 8-byte
    // length that makes 65, so its padding spills into a second 64-byte block.
    const struct { const char* text; const char* digest; } vectors[] {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };

    TempFolder folder;
    for (const auto& v : vectors)
    {
        SCOPED_TRACE (v.text);
        const auto path = folder.write ("message.bin", updatetest::bytesOf (v.text));
        // Comparing with an optional makes a file that could not be read fail the check, with no
        // need to unwrap the result first.
        EXPECT_EQ (sha256OfFile (juce::File (path)), std::optional<std::string> (v.digest));
    }
}

// The reference digest is taken over the buffer in one call, so a byte lost or repeated where two
// chunks meet shows as a different digest. The largest size gives three full chunks and a short
// one of 123 bytes.
TEST (FileDigest, sha256ReadInChunksMatchesTheDigestOfTheWholeBuffer)
{
    // Sizes around SHA-256's 64-byte block and the 1 MiB read chunk.
    const std::size_t sizes[] { 63, 64, 65, 1 << 20, (1 << 20) - 1, (1 << 20) + 1, 3 * (1 << 20) + 123 };

    TempFolder folder;
    for (const auto size : sizes)
    {
        SCOPED_TRACE (size);
        const auto bytes = patternBytes (size);
        const auto path = folder.write ("image.bin", bytes);
        const auto expected = juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
        EXPECT_EQ (sha256OfFile (juce::File (path)), std::optional<std::string> (expected));
    }
}

// What has no content to digest must give an empty optional, not the digest of zero bytes: that
// one is a valid result and belongs to an empty file, as the first vector above shows.
TEST (FileDigest, sha256OnlyOfARegularFile)
{
    TempFolder folder;
    EXPECT_FALSE (sha256OfFile (fileIn (folder, "missing.bin")).has_value());
    EXPECT_FALSE (sha256OfFile (juce::File (folder.path (""))).has_value());

#ifndef _WIN32
    // Reading a FIFO would wait for a writer for ever.
    const auto fifo = folder.path ("fifo.bin");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_FALSE (sha256OfFile (juce::File (fifo)).has_value());
#endif
}

//==============================================================================
TEST (UpdateHistory, appendedRecordsReadBackFieldForField)
{
    // Three records of different shapes go through append and read in one file, which also checks
    // that they come back in the order written.
    TempFolder folder;
    const auto history = fileIn (folder, "state/velmora-updater/history.jsonl");   // folders made on demand
    const HistoryRecord written[] { completedRecord(), warningRecord(), differsRecord() };

    for (const auto& record : written)
    {
        juce::String error;
        ASSERT_TRUE (appendHistoryRecord (history, record, error)) << error;
    }

    // Starts at -1, a count no reader would give, so a check for 0 also proves that readHistory
    // set it. The other tests do the same.
    int skipped = -1;
    const auto read = readHistory (history, &skipped);
    EXPECT_EQ (skipped, 0);
    ASSERT_EQ (read.size(), 3u);

    // Durations are stored to the millisecond: 12.3456 comes back as 12.346. The 734.25 of the
    // other two records fits exactly, so those are compared unchanged.
    auto expected = warningRecord();
    expected.durationSeconds = 12.346;
    EXPECT_EQ (read[0], completedRecord());
    EXPECT_EQ (read[1], expected);
    EXPECT_EQ (read[2], differsRecord());

    // One line per record, whatever the strings hold, with the versions as
    // objects of values and the outcome as its word.
    const auto text = readText (history);
    EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 3);
    // The file must end with a line end, or the next record would continue the last line.
    EXPECT_EQ (text.back(), '\n');
    const auto first = juce::JSON::parse (juce::String (text.substr (0, text.find ('\n'))));
    EXPECT_EQ (first["schema"], juce::var (2));
    EXPECT_EQ (first["outcome"].toString(), "updated");
    EXPECT_EQ (first["firmwareBefore"]["build"].toString(), "20231101");
    EXPECT_EQ (first["soundAfter"]["version"].toString(), "V2.2");
    // A record without a difference has no number for it in the file; JUCE returns a void var for
    // a property that is not there.
    EXPECT_TRUE (first["firstDifference"].isVoid());
    EXPECT_EQ (first["flashTouched"], juce::var (true));
}

TEST (UpdateHistory, controlCharactersNeverSplitARecord)
{
    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");

    auto record = completedRecord();
    // The line end, the carriage return and the bell each come back as one space, so
    // "QM4200\nMIDI\r1\a" reads as "QM4200 MIDI 1 " with its last space kept. The next line checks
    // the same for a value inside the nested version object.
    record.inputPort = "QM4200\nMIDI\r1\a";
    record.firmwareBefore.version = "1.0\n2";
    juce::String error;
    ASSERT_TRUE (appendHistoryRecord (history, record, error)) << error;

    int skipped = -1;
    const auto read = readHistory (history, &skipped);
    EXPECT_EQ (skipped, 0);
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].inputPort, "QM4200 MIDI 1 ");
    EXPECT_EQ (read[0].firmwareBefore.version, "1.0 2");
}

TEST (UpdateHistory, aRecordTooLongToBeReadBackIsNotWritten)
{
    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");

    auto record = completedRecord();
    // Longer than a line may be: the "overlong" line in the next test carries the same 70000
    // characters and the reader skips it. Writing such a record would report success for something
    // that could not be read back.
    record.fileName = juce::String::repeatedString ("x", 70000);
    juce::String error;
    EXPECT_FALSE (appendHistoryRecord (history, record, error));
    EXPECT_TRUE (error.contains ("too long")) << error;
    // The length is checked before the file is created, so a refused first record leaves no empty
    // history behind.
    EXPECT_FALSE (history.exists());
}

TEST (UpdateHistory, linesThatAreNotWholeRecordsAreSkippedAndCounted)
{
    // The bad lines are made from this valid one by a single change, so each of those fails for
    // the one reason its name gives.
    const auto good = lineOf (completedRecord());
    auto withField = [] (const char* name, juce::var value)
    {
        // A juce::var shares its object by reference, so the change below would show in every
        // copy. Converting a fresh record on each call keeps one case out of the next.
        auto json = historyRecordToJson (completedRecord());
        json.getDynamicObject()->setProperty (name, value);
        return juce::JSON::toString (json, true).toStdString();
    };
    auto withoutField = [] (const char* name)
    {
        auto json = historyRecordToJson (completedRecord());
        json.getDynamicObject()->removeProperty (name);
        return juce::JSON::toString (json, true).toStdString();
    };
    auto withValue = [] (const char* name, const char* value, juce::var v)
    {
        auto json = historyRecordToJson (completedRecord());
        // json[name] refers to the same nested object that json holds, so setting a value through
        // it changes the line written from json.
        json[name].getDynamicObject()->setProperty (value, v);
        return juce::JSON::toString (json, true).toStdString();
    };

    // Values of the wrong type are refused, not converted: "2" is no schema 2 and "27" no warning
    // code. 1 << 40 is a whole number but does not fit a 32-bit int. The bytes FF and FE never
    // occur in UTF-8. The overlong line swaps the closing brace for one more field and a new
    // brace, so it is still valid JSON and fails for its length alone.
    const struct { const char* name; std::string line; } badLines[] {
        { "garbage", "this is not json" },
        { "truncated", good.substr (0, good.size() / 2) },
        { "array", "[1, 2, 3]" },
        { "number", "42" },
        { "string", "\"updated\"" },
        { "emptyObject", "{}" },
        { "schemaAsText", withField ("schema", "2") },
        { "schemaZero", withField ("schema", 0) },
        { "missingId", withoutField ("id") },
        { "missingKind", withoutField ("kind") },
        { "unknownKind", withField ("kind", "erase") },
        { "missingOutcome", withoutField ("outcome") },
        { "outcomeOfTheFirstVersion", withField ("outcome", "completed and verified") },
        { "missingTime", withoutField ("time") },
        { "firmwareAsLabelText", withField ("firmwareBefore", "Current Version: 20231101.") },
        { "buildAsNumber", withValue ("firmwareAfter", "build", 20240115) },
        { "romAsArray", withValue ("soundBefore", "rom", juce::Array<juce::var> { 1 }) },
        { "touchedAsText", withField ("flashTouched", "yes") },
        { "negativeDifference", withField ("firstDifference", -1) },
        { "fractionalDifference", withField ("firstDifference", 2.5) },
        { "sizeAsText", withField ("fileSize", "201326592") },
        { "negativeSize", withField ("fileSize", -1) },
        { "fractionalSize", withField ("fileSize", 12.5) },
        { "codeAsText", withField ("warningCode", "27") },
        { "codeBeyondInt", withField ("warningCode", (juce::int64) 1 << 40) },
        { "negativeDuration", withField ("durationSeconds", -3.0) },
        { "portAsNumber", withField ("inputPort", 7) },
        { "invalidUtf8", good.substr (0, 20) + "\xff\xfe" + good.substr (20) },
        { "overlong", good.substr (0, good.size() - 1) + ",\"pad\":\"" + std::string (70000, 'x') + "\"}" },
    };

    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");

    // One at a time between good lines, then all together.
    std::string all = good + "\n";
    for (const auto& bad : badLines)
    {
        SCOPED_TRACE (bad.name);
        // The good lines on both sides show that a bad line costs only itself: reading must go on
        // behind it, and what came before must stay.
        writeText (history, good + "\n" + bad.line + "\n" + good + "\n");
        int skipped = -1;
        const auto read = readHistory (history, &skipped);
        EXPECT_EQ (skipped, 1);
        // Must stop the test when it fails, since the next lines index into the result.
        ASSERT_EQ (read.size(), 2u);
        EXPECT_EQ (read[0], completedRecord());
        EXPECT_EQ (read[1], completedRecord());
        all += bad.line + "\n";
    }

    // Blank lines and Windows line ends are no damage; extra fields are kept
    // out, and so is a later schema's; a field left out keeps its default.
    all += "\n   \n" + withField ("comment", "from a later version") + "\r\n" + withField ("schema", 3) + "\n"
         + withoutField ("identity") + "\n" + good;
    // The last line has no line end and must still be read.
    writeText (history, all);
    int skipped = -1;
    const auto read = readHistory (history, &skipped);
    EXPECT_EQ (skipped, (int) std::size (badLines));
    // The good line at the start, the one with an extra field, the one with schema 3, the one
    // without identity and the unterminated one at the end. They all equal completedRecord()
    // because the extra field is dropped and that record leaves identity at its default.
    ASSERT_EQ (read.size(), 5u);
    for (const auto& r : read)
        EXPECT_EQ (r, completedRecord());
}

// An update writes a begin line as it starts and an end line of the same id
// as it ends; the reader gives one record per update, in its end line's
// place, and a begin line left alone is an update that did not finish.
TEST (UpdateHistory, anUpdatesBeginAndEndLinesReadAsOneRecord)
{
    // The file name tells which line a record was read from: line ("A", begun) gives "A begun" and
    // any other outcome gives "A ended", a warning or an interruption included.
    const auto line = [] (const char* id, HistoryOutcome outcome, HistoryKind kind = HistoryKind::update)
    {
        auto r = completedRecord();
        r.id = id;
        r.kind = kind;
        r.outcome = outcome;
        r.fileName = juce::String (id) + (outcome == HistoryOutcome::begun ? " begun" : " ended");
        return r;
    };
    using O = HistoryOutcome;
    const auto begun = O::begun, ended = O::updated;

    struct Case
    {
        const char* name;
        std::vector<HistoryRecord> lines;
        std::vector<const char*> read;   // the records read, by their file name
    };
    // An end takes the place of earlier begins with its id, both of them if the begin was written
    // twice, but it leaves a later one alone: "A ended", "A begun" stay two records. With two
    // updates at once the order follows the end lines, so B, which ended first, is read first.
    // Lines with an empty id are not paired, or unrelated updates would merge; their names here
    // start with the space that follows the empty id.
    const Case cases[] {
        { "begun alone: did not finish", { line ("A", begun) }, { "A begun" } },
        { "begun then ended", { line ("A", begun), line ("A", ended) }, { "A ended" } },
        { "ended by a warning", { line ("A", begun), line ("A", O::warning) }, { "A ended" } },
        { "ended by an interruption", { line ("A", begun), line ("A", O::interrupted) }, { "A ended" } },
        { "two at once, ended in the other order",
          { line ("A", begun), line ("B", begun), line ("B", ended), line ("A", ended) }, { "B ended", "A ended" } },
        { "one of two never ended", { line ("A", begun), line ("B", begun), line ("B", ended) }, { "A begun", "B ended" } },
        { "an end whose begin was lost", { line ("A", ended) }, { "A ended" } },
        { "an end pairs with no later begin", { line ("A", ended), line ("A", begun) }, { "A ended", "A begun" } },
        { "a begin written twice", { line ("A", begun), line ("A", begun), line ("A", ended) }, { "A ended" } },
        { "no id pairs with none", { line ("", begun), line ("", ended) }, { " begun", " ended" } },
        { "a verification between", { line ("A", begun), line ("V", O::matches, HistoryKind::verify), line ("A", ended) },
          { "V ended", "A ended" } },
    };

    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A history of its own for each case, since the ids A and B are used again and would pair
        // across cases in a shared file.
        const auto history = fileIn (folder, std::string (c.name) + ".jsonl");
        for (const auto& r : c.lines)
        {
            juce::String error;
            ASSERT_TRUE (appendHistoryRecord (history, r, error)) << error;
        }

        const auto read = readHistory (history);
        std::vector<std::string> names;
        for (const auto& r : read)
        {
            names.push_back (r.fileName.toStdString());
            EXPECT_EQ (r.finished(), ! r.fileName.endsWith ("begun"));
        }
        // Comparing the whole list checks the number and the order of the records as well as which
        // line each came from.
        EXPECT_EQ (names, std::vector<std::string> (c.read.begin(), c.read.end()));
    }

    EXPECT_EQ (historyOutcomeText (line ("A", begun)), "did not finish: may be half-written");
}

// A line without "schema" was written by the first version: one line per
// finished update, the versions as the window's label text.
TEST (UpdateHistory, linesOfTheFirstVersionStillRead)
{
    // Written out by hand because the current writer makes no such lines: no schema, id or kind,
    // both ports in one field joined by " / ", and a time with an offset. The arguments go in
    // unescaped, so they must not contain quotes or backslashes.
    const auto firstVersionLine = [] (const char* port, const char* firmware, const char* sound, const char* outcome, int code)
    {
        return "{\"time\": \"2024-05-01T12:11:12.345+02:00\", \"program\": \"velmora-updater-cli\", \"port\": \""
             + std::string (port) + "\", \"model\": \"QM4200\", \"firmwareBefore\": \"" + firmware
             + "\", \"soundBefore\": \"" + sound + "\", \"fileName\": \"QM4200_20240115.bin\", \"fileSize\": 1048576, "
               "\"fileSha256\": \"01ab5532b772efb8ba3c0edfb3ed50f992c432fec74d67eebe3af3c61c1a8881\", \"outcome\": \""
             + outcome + "\", \"warningCode\": " + std::to_string (code) + ", \"durationSeconds\": 12.046}";
    };

    struct Case
    {
        const char* name;
        std::string line;
        juce::String inputPort, outputPort;
        HistoryFirmware firmware;
        HistorySound sound;
        HistoryOutcome outcome;
        int warningCode;
    };
    // The old texts are split into today's fields. "Current Version: 20231101." gives the build
    // 20231101, while a text without that form is kept whole as the version. "V2.1 Kits" splits
    // into version and ROM; "Studio Kits" stays in one piece. A port text without " / " becomes
    // the input port and leaves the output empty. The code -1 of an interrupted update reads as 0,
    // for no warning.
    const Case cases[] {
        { "completed, as the session wrote it",
          firstVersionLine ("QM4200 LP46 MIDI 1 / QM4200 LP46 MIDI 1", "Current Version: 20231101.", "V2.1", "completed and verified", 0),
          "QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1", { "20231101", "" }, { "V2.1", "" }, HistoryOutcome::updated, 0 },
        { "a warning, nothing read",
          firstVersionLine ("QM4200 MIDI 1 / QM4200 MIDI 2", "", "", "warning 27", 27),
          "QM4200 MIDI 1", "QM4200 MIDI 2", {}, {}, HistoryOutcome::warning, 27 },
        { "interrupted",
          firstVersionLine ("QM4200 MIDI 1 / QM4200 MIDI 1", "Current Version: 20231101.", "V2.1 Kits", "interrupted", -1),
          "QM4200 MIDI 1", "QM4200 MIDI 1", { "20231101", "" }, { "V2.1", "Kits" }, HistoryOutcome::interrupted, 0 },
        { "a firmware text that is no build code is kept, a port without its pair too",
          firstVersionLine ("one port", "1.02 build 20231101", "Studio Kits", "completed and verified", 0),
          "one port", "", { "", "1.02 build 20231101" }, { "Studio Kits", "" }, HistoryOutcome::updated, 0 },
    };

    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Among lines of the current version, which read as before.
        writeText (history, lineOf (warningRecord()) + "\n" + c.line + "\n" + lineOf (differsRecord()) + "\n");
        int skipped = -1;
        const auto read = readHistory (history, &skipped);
        EXPECT_EQ (skipped, 0);
        ASSERT_EQ (read.size(), 3u);
        EXPECT_EQ (read[2], differsRecord());

        const auto& r = read[1];
        // The line names no kind; it is taken as an update. Its id stays empty, so it cannot be
        // paired with a begin line.
        EXPECT_EQ (r.kind, HistoryKind::update);
        EXPECT_TRUE (r.finished());
        EXPECT_EQ (r.id, "");
        // The time is kept as written, offset included, and not converted to UTC like the times
        // made now.
        EXPECT_EQ (r.time, "2024-05-01T12:11:12.345+02:00");
        EXPECT_EQ (r.program, "velmora-updater-cli");
        EXPECT_EQ (r.inputPort, c.inputPort);
        EXPECT_EQ (r.outputPort, c.outputPort);
        EXPECT_EQ (r.model, "QM4200");
        EXPECT_EQ (r.firmwareBefore, c.firmware);
        EXPECT_EQ (r.soundBefore, c.sound);
        EXPECT_EQ (r.firmwareAfter, HistoryFirmware {});
        EXPECT_EQ (r.fileName, "QM4200_20240115.bin");
        EXPECT_EQ (r.fileSize, 1048576);
        EXPECT_EQ (r.fileSha256, "01ab5532b772efb8ba3c0edfb3ed50f992c432fec74d67eebe3af3c61c1a8881");
        EXPECT_EQ (r.outcome, c.outcome);
        EXPECT_EQ (r.warningCode, c.warningCode);
        // The old line has no such field, so it is derived from the outcome: true for a completed
        // update, false for a warning or an interruption.
        EXPECT_EQ (r.flashTouched, c.outcome == HistoryOutcome::updated);
        EXPECT_EQ (r.durationSeconds, 12.046);
    }

    // The first version had every field there: a line without one is not a record.
    auto cut = firstVersionLine ("QM4200 MIDI 1 / QM4200 MIDI 1", "", "", "warning 27", 27);
    const std::string shaField = "\"fileSha256\"";
    // Renaming the key leaves valid JSON with an unknown field, so the missing digest is the one
    // reason to skip the line. In the current schema a missing field such as identity just keeps
    // its default.
    cut.replace (cut.find (shaField), shaField.size(), "\"sha\"");
    writeText (history, cut + "\n");
    int skipped = -1;
    EXPECT_TRUE (readHistory (history, &skipped).empty());
    EXPECT_EQ (skipped, 1);
}

TEST (UpdateHistory, versionLinesGiveTheirValuesWithoutTheirLabels)
{
    // With a label, what follows the colon is the value, and the full stop that ends the line
    // goes: "Update Version: 20240115." gives 20240115. Without a label the stop belongs to the
    // value and stays. Spaces around the value are removed, and a label with nothing behind it
    // gives an empty value.
    const struct { const char* line; const char* value; } cases[] {
        { "Current Version: 20231101.", "20231101" },
        { "Update Version: 20240115.", "20240115" },
        { "Current Sound ROM: QM4200 Studio Kits.", "QM4200 Studio Kits" },
        { "Update Sound ROM: Hit 40 Vexar Pack.", "Hit 40 Vexar Pack" },
        { "Sound Dev Ver:", "" },
        { "Sound Ver:V2.1", "V2.1" },
        { " V2.1 ", "V2.1" },
        { "1.02 build 20231101.", "1.02 build 20231101." },   // no label: a value, as it is
        { "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (historyValueOfLine (c.line), juce::String (c.value));
    }
}

TEST (UpdateHistory, idsAreUniqueAndTimesAreUtc)
{
    // In the pattern '9' stands for a digit and 'f' for a lower-case hex digit; other characters,
    // such as T, Z and the dashes, must match as they are. The lengths are compared first, so the
    // loop cannot run past the end of the pattern.
    const auto isIdOrTime = [] (const juce::String& text, const char* pattern)
    {
        if (text.length() != (int) std::strlen (pattern))
            return false;
        for (int i = 0; i < text.length(); ++i)
        {
            const auto want = pattern[i];
            const auto c = text[i];
            if (want == '9' ? ! juce::CharacterFunctions::isDigit (c)
                : want == 'f' ? ! juce::String ("0123456789abcdef").containsChar (c)
                : c != (juce::juce_wchar) want)
                return false;
        }
        return true;
    };

    std::set<juce::String> ids;
    // Ids made this quickly can share a millisecond, so the time in front cannot tell them apart;
    // the 16 hex digits at the end have to. The set drops duplicates, and a smaller count below
    // would reveal one.
    for (int i = 0; i < 1000; ++i)
    {
        const auto id = makeHistoryId();
        EXPECT_TRUE (isIdOrTime (id, "99999999T999999.999Z-ffffffffffffffff")) << id;
        ids.insert (id);
    }
    EXPECT_EQ (ids.size(), 1000u);

    const auto time = historyTimeNow();
    EXPECT_TRUE (isIdOrTime (time, "9999-99-99T99:99:99.999Z")) << time;
    // fromISO8601 gives time 0 for a text it cannot parse, so this shows that the result is a real
    // time and not just digits in the right places.
    EXPECT_NE (juce::Time::fromISO8601 (time).toMilliseconds(), 0);
}

TEST (UpdateHistory, deeplyNestedLinesAreSkippedWithoutExhaustingTheStack)
{
    // The JSON parser recurses once per level; a reader on a thread with a
    // small stack (Windows gives 1 MiB) must still get through such a line.
    struct Reader : juce::Thread
    {
        // A 256 KiB stack, a quarter of the Windows one, so that recursing through a deep line
        // would overflow here on other platforms as well.
        explicit Reader (juce::File f) : juce::Thread ("history reader", 256 * 1024), file (std::move (f)) {}
        // Runs on the reader's own thread and leaves its results in the members. The test may look
        // at them only after waitForThreadToExit has returned true.
        void run() override { records = readHistory (file, &skipped); }

        juce::File file;
        std::vector<HistoryRecord> records;
        int skipped = -1;
    };

    TempFolder folder;
    const auto good = lineOf (completedRecord());
    // 30000 levels in 60000 characters, fewer than the 70000 used for overlong lines, so that it
    // is the depth that is tried and not the length.
    const auto deep = std::string (30000, '[') + std::string (30000, ']');
    // The nesting sits in an extra field of an otherwise good record. Such a field would be
    // ignored, but the parser has to get through it first, so the line must be skipped all the
    // same.
    const auto deepInAField = good.substr (0, good.size() - 1) + ",\"extra\":" + deep + "}";

    Reader reader (fileIn (folder, "history.jsonl"));
    writeText (reader.file, deep + "\n" + good + "\n" + deepInAField + "\n");
    ASSERT_TRUE (reader.startThread());
    // The 10 seconds are a limit, not a delay: the call returns as soon as the thread ends, and
    // false if it has not ended by then.
    ASSERT_TRUE (reader.waitForThreadToExit (10000));
    EXPECT_EQ (reader.records.size(), 1u);
    EXPECT_EQ (reader.skipped, 2);
}

TEST (UpdateHistory, escapesOfOtherWritersReadAsTheCharactersMeant)
{
    // A character beyond 16 bits is escaped as a pair of halves; a lone half
    // stands for nothing that can be shown.
    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");
    auto line = lineOf (completedRecord());
    // 13 is the length of "QM4200 MIDI 1". The output port contains the same text, so this relies
    // on the input port coming first in the line. The doubled backslashes put the escapes
    // themselves into the file. The pair d83e dd41 means 0x10000 + (0x3e << 10) + 0x141 = 0x1f941,
    // the four bytes F0 9F A5 81 expected below.
    line.replace (line.find ("QM4200 MIDI 1"), 13, "p\\u00f6rt \\ud83e\\udd41 \\udd41");
    line.replace (line.find ("V2.1"), 4, "V\\ud83e\\udd41");   // inside the versions' object too
    writeText (history, line + "\n");

    const auto read = readHistory (history);
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].soundBefore.version, juce::String::fromUTF8 ("V\xf0\x9f\xa5\x81"));
    // The lone half dd41 comes back as U+FFFD, the replacement character, and the record is kept.
    EXPECT_EQ (read[0].inputPort, juce::String::fromUTF8 ("p\xc3\xb6rt \xf0\x9f\xa5\x81 \xef\xbf\xbd"));
}

TEST (UpdateHistory, aRecordAfterALineCutShortStartsALineOfItsOwn)
{
    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");
    const auto good = lineOf (completedRecord());
    writeText (history, good + "\n" + good.substr (0, 40));   // the last write was cut (full disk)

    juce::String error;
    // The file does not end with a line end, so the append has to add one first. Otherwise the new
    // record would run on from the 40 characters left over and be lost with them.
    ASSERT_TRUE (appendHistoryRecord (history, warningRecord(), error)) << error;

    int skipped = -1;
    const auto read = readHistory (history, &skipped);
    EXPECT_EQ (skipped, 1);
    ASSERT_EQ (read.size(), 2u);
    // Single fields are compared here because the stored duration is rounded and the whole record
    // would differ.
    EXPECT_EQ (read[1].time, warningRecord().time);
    EXPECT_EQ (read[1].inputPort, warningRecord().inputPort);
}

TEST (UpdateHistory, recordsAppendedAtOnceNeverInterleave)
{
    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");
    constexpr int writers = 4, recordsEach = 200;

    std::vector<std::thread> threads;
    // Atomic because several threads may count a failure at the same moment.
    std::atomic<int> failures { 0 };
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            auto record = warningRecord();
            // The text grows by 500 characters per writer, from none to 1500, so the lines differ
            // in length and a write landing inside another would break a line and show up as
            // skipped.
            record.inputPort = "port " + juce::String (w) + juce::String::repeatedString ("x", 500 * w);
            juce::String error;
            for (int i = 0; i < recordsEach; ++i)
                if (! appendHistoryRecord (history, record, error))
                    ++failures;
        });
    // Reading starts after the last writer has finished, so the counts below are final.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures, 0);
    int skipped = -1;
    // 4 writers with 200 records each give 800. They share one id, yet none is merged, since an
    // end line replaces begin lines and not other end lines.
    EXPECT_EQ (readHistory (history, &skipped).size(), (std::size_t) (writers * recordsEach));
    EXPECT_EQ (skipped, 0);
}

TEST (UpdateHistory, aPathThatIsNoRegularFileIsRefused)
{
    TempFolder folder;
    const auto directory = fileIn (folder, "history.jsonl");
    ASSERT_TRUE (directory.createDirectory().wasOk());
    // A plain file that the second path uses as if it were a folder, so the folder for the history
    // cannot be made.
    writeText (fileIn (folder, "plain"), "x");

    std::vector<std::pair<const char*, juce::File>> refused {
        { "directory", directory },
        { "folderIsAFile", fileIn (folder, "plain/history.jsonl") },
    };
#ifndef _WIN32
    // Opening a FIFO waits for the other end by default, so a reader or writer that did not refuse
    // it would hang the test rather than fail it.
    const auto fifo = folder.path ("fifo.jsonl");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    refused.emplace_back ("fifo", juce::File (fifo));
#endif

    for (const auto& [name, path] : refused)
    {
        SCOPED_TRACE (name);
        juce::String error;
        EXPECT_FALSE (appendHistoryRecord (path, completedRecord(), error));
        EXPECT_TRUE (error.isNotEmpty());

        // Reading these paths finds no records and no damaged lines: the count is of lines
        // skipped, not of files that could not be read.
        int skipped = -1;
        EXPECT_TRUE (readHistory (path, &skipped).empty());
        EXPECT_EQ (skipped, 0);
    }

    // Refusing must not clear the way: the folder is still a folder and the plain file still holds
    // its one byte.
    EXPECT_TRUE (directory.isDirectory());
    EXPECT_EQ (readText (fileIn (folder, "plain")), "x");

    int skipped = -1;
    EXPECT_TRUE (readHistory (fileIn (folder, "missing.jsonl"), &skipped).empty());
    EXPECT_EQ (skipped, 0);
}

// A history that is not there holds no updates yet; one that is there but
// cannot be read says why, so that it is not shown as empty.
TEST (UpdateHistory, aHistoryThatExistsButCannotBeReadSaysWhy)
{
    TempFolder folder;
    writeText (fileIn (folder, "plain"), "x");
    const auto folderInPlace = fileIn (folder, "folder.jsonl");
    ASSERT_TRUE (folderInPlace.createDirectory().wasOk());

    // why is the exact message expected in unreadable; empty means that there is simply no history
    // yet. A path below a plain file counts as that too, since nothing can exist there.
    struct Case { const char* name; juce::File path; std::string why; };
    std::vector<Case> cases {
        { "missing", fileIn (folder, "missing.jsonl"), "" },
        { "in a missing folder", fileIn (folder, "nowhere/history.jsonl"), "" },
        { "under a file", fileIn (folder, "plain/history.jsonl"), "" },
        { "a folder", folderInPlace, "it is a folder" },
    };
#ifndef _WIN32
    const auto fifo = folder.path ("fifo.jsonl");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    cases.push_back ({ "a FIFO", juce::File (fifo), "it is not a regular file" });

    // As root, permissions do not stop a read.
    if (::geteuid() != 0)
    {
        const auto locked = fileIn (folder, "locked.jsonl");
        writeText (locked, lineOf (completedRecord()) + "\n");
        // Mode 0 takes away reading from the owner as well. The file can still be deleted, since
        // that depends on the permissions of its folder.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
        cases.push_back ({ "no read permission", locked, "Permission denied" });

        const auto closed = fileIn (folder, "closed");
        ASSERT_TRUE (closed.createDirectory().wasOk());
        writeText (closed.getChildFile ("history.jsonl"), lineOf (completedRecord()) + "\n");
        // Closed only after the history has been written into it, because without search
        // permission nothing inside can be reached. The history file itself stays readable, so the
        // message comes from the folder.
        ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0), 0);
        cases.push_back ({ "in a folder that cannot be searched", closed.getChildFile ("history.jsonl"), "Permission denied" });
    }
#endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto contents = readHistoryFile (c.path);
        EXPECT_EQ (contents.unreadable.toStdString(), c.why);
        EXPECT_TRUE (contents.records.empty());
        EXPECT_EQ (contents.skippedLines, 0);
    }

#ifndef _WIN32
    ::chmod (folder.path ("closed").c_str(), 0700);   // so that the folder can be removed
#endif
}

TEST (UpdateHistory, onlyTheLast16MiBAreRead)
{
    // The kept part either starts exactly at the first record's line, or one
    // byte into it; the line before the kept part is never looked at.
    constexpr std::size_t kept = 16u << 20;
    const auto first = lineOf (warningRecord()) + "\n";
    const auto last = lineOf (completedRecord()) + "\n";
    // Spaces and one line end, sized so that first, filler and last together make exactly 16 MiB.
    // To the reader it is a blank line, which does not count as skipped.
    const auto filler = std::string (kept - first.size() - last.size() - 1, ' ') + "\n";

    // The last 16 MiB are the same bytes in both cases; only what stands before them differs. In
    // the second, the x pushes the start of the record's line out of the kept part, so what
    // remains is the tail of a line and must be dropped though it would parse. In neither case may
    // "not a record" be counted as skipped.
    const struct { const char* name; std::string before; std::string firstLine; std::size_t records; } cases[] {
        { "atALineStart", "not a record\n", first, 2 },
        { "insideALine", "not a record\n", "x" + first, 1 },
    };

    TempFolder folder;
    const auto history = fileIn (folder, "history.jsonl");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeText (history, c.before + c.firstLine + filler + last);
        int skipped = -1;
        const auto read = readHistory (history, &skipped);
        EXPECT_EQ (skipped, 0);
        ASSERT_EQ (read.size(), c.records);
        EXPECT_EQ (read.back(), completedRecord());
        if (c.records == 2)
        {
            EXPECT_EQ (read.front().time, warningRecord().time);
        }
    }
}

//==============================================================================
TEST (UpdateHistory, defaultFileFollowsTheEnvironment)
{
    TempFolder folder;
    const auto chosen = folder.path ("chosen.jsonl");
    const auto stateHome = folder.path ("state");

    {
        // With both variables set, the history file named outright wins over the state folder. The
        // old values return at the end of the block, before the next cases run.
        ScopedEnvironment file ("VELMORA_HISTORY_FILE", chosen);
        ScopedEnvironment xdg ("XDG_STATE_HOME", stateHome);
        EXPECT_EQ (defaultHistoryFile(), juce::File (chosen));
    }

#ifdef _WIN32
    {
        // Removed for the test, so that a value set on the machine running it cannot hide the
        // default.
        ScopedEnvironment file ("VELMORA_HISTORY_FILE", std::nullopt);
        EXPECT_EQ (defaultHistoryFile(), juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
                                             .getChildFile ("VelmoraUpdater\\history.jsonl"));
    }
#else
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto inHome = home.getChildFile (".local/state/velmora-updater/history.jsonl");

    // An empty override counts as none. A relative XDG_STATE_HOME is ignored and the folder in the
    // home directory used instead, while a relative override is accepted and resolved against the
    // current directory.
    const struct { const char* name; std::optional<std::string> historyFile, stateHome; juce::File expected; } cases[] {
        { "stateHome", std::nullopt, stateHome, juce::File (stateHome).getChildFile ("velmora-updater/history.jsonl") },
        { "emptyOverrideIgnored", "", stateHome, juce::File (stateHome).getChildFile ("velmora-updater/history.jsonl") },
        { "relativeStateHomeIgnored", std::nullopt, "relative/state", inHome },
        { "emptyStateHome", std::nullopt, "", inHome },
        { "noStateHome", std::nullopt, std::nullopt, inHome },
        { "relativeOverride", "my-history.jsonl", std::nullopt,
          juce::File::getCurrentWorkingDirectory().getChildFile ("my-history.jsonl") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both variables are set or removed for each case, so nothing from the surrounding
        // environment or the case before decides the result.
        ScopedEnvironment file ("VELMORA_HISTORY_FILE", c.historyFile);
        ScopedEnvironment xdg ("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ (defaultHistoryFile(), c.expected);
    }
#endif
}
