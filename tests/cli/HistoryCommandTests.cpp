// The history command: its table, its filters and its JSON lines.

#include "cli/HistoryCommand.h"
#include "cli/ModuleHistory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

namespace
{
/** A record of the given time (as local time), ports and model. */
HistoryRecord record (const juce::String& inputPort, const juce::String& fileName, HistoryOutcome outcome,
                      int warningCode = 0)
{
    // Fields not set here keep their defaults, so kind, identity and firstDifference are set by
    // the tests that need them.
    HistoryRecord r;
    r.id = "id-" + fileName;
    r.time = "2024-05-01T10:11:12.345Z";
    r.program = "velmora-updater-cli";
    r.programVersion = "4.15";
    // Both ports get the same name, which the table prints once; a test that wants the "In / Out"
    // form changes outputPort afterwards.
    r.inputPort = r.outputPort = inputPort;
    r.model = "QM4200";
    r.firmwareBefore = { "20231101", "" };
    // Only an updated record ends with a new build. The others repeat the build they began with,
    // and the table then shows a single build unless the update may have been left unfinished.
    r.firmwareAfter = outcome == HistoryOutcome::updated ? HistoryFirmware { "20240115", "" } : r.firmwareBefore;
    r.fileName = fileName;
    r.fileSize = 201326592;
    r.outcome = outcome;
    r.warningCode = warningCode;
    // A warning or an interruption thus starts out as one that struck before writing. Tests that
    // expect "may be half-written" for those outcomes must set the flag themselves.
    r.flashTouched = outcome == HistoryOutcome::updated;
    r.durationSeconds = outcome == HistoryOutcome::begun ? 0.0 : 734.25;
    return r;
}

/** The time of a local date and hour as a record keeps it. */
juce::String timeText (int year, int month, int day, int hour, int minute = 0, int ms = 0)
{
    // juce::Time counts months from 0, so May, passed as 5, becomes 4. The last argument makes the
    // parts local time, which lets the filter tests talk about local midnights in whatever zone
    // they run.
    return juce::Time (year, month - 1, day, hour, minute, 0, ms, true).toISO8601 (true);
}

/** The cell of a row under the column whose title starts there. */
juce::String cell (const juce::String& header, const juce::String& row, const char* title)
{
    // Searching with the two blanks that separate columns keeps a title from matching inside
    // another word, and the 2 added steps over them. The very first column has no blanks before
    // it, so "time" cannot be looked up this way.
    const auto at = header.indexOf (juce::String ("  ") + title) + 2;
    // A cell ends at the next pair of blanks, so single blanks inside it survive while a text
    // holding two in a row would be cut short. The last cell of a row has no pair after it and is
    // returned whole.
    return row.substring (at).upToFirstOccurrenceOf ("  ", false, false);
}
} // namespace

// Each column starts where its title does, also after a cell whose control
// characters (a history written by another program may hold any) are shown
// as escapes: none reaches the terminal, and a row stays one line. Times are
// shown in local time; each outcome in words.
TEST (HistoryTable, hasAHeaderAndOneAlignedRowPerRecordInLocalTimeWithItsOutcomeInWords)
{
    // With no records there is no header, just one sentence. The second argument chooses it: true,
    // as when left out, for an empty history, false for records that were filtered away.
    EXPECT_EQ (formatHistoryTable ({}), "No updates recorded yet.\n");
    EXPECT_EQ (formatHistoryTable ({}, false), "No records match.\n");

    auto verify = record ("QM4200 LP46 MIDI 1", "QM4200_20240115.bin", HistoryOutcome::differs);
    verify.kind = HistoryKind::verify;
    // The table pads the offset to eight hex digits, so 0x493e1 must appear as 0x000493e1.
    verify.firstDifference = 0x493e1;
    auto interrupted = record ("QM4200 LP46 MIDI 1", "QM4200_20240115.bin", HistoryOutcome::interrupted);
    interrupted.flashTouched = true;
    // An empty build after the update is shown as "?", since what the flash now holds is not
    // known.
    interrupted.firmwareAfter = {};
    auto twoPorts = record ("In", "QM4200_20240115.bin", HistoryOutcome::matches);
    twoPorts.kind = HistoryKind::verify;
    twoPorts.outputPort = "Out";

    // Rows follow the order of this list: lines[0] is the header and lines[n] the nth record. The
    // second record's file name holds a line feed and a clear-screen sequence, the two things most
    // likely to break a terminal table.
    const std::vector<HistoryRecord> records {
        record ("QM4200 LP46 MIDI 1", "QM4200_20240115.bin", HistoryOutcome::updated),
        record (juce::String::fromUTF8 ("Vexar \"65\" p\xc3\xb6rt"), "two\nlines\x1b[2J.bin", HistoryOutcome::warning, 27),
        record ("QM4200 LP46 MIDI 1", "QM4200_20240115.bin", HistoryOutcome::begun),
        interrupted,
        verify,
        twoPorts,
    };

    const auto table = formatHistoryTable (records);
    juce::StringArray lines;
    lines.addLines (table.trimEnd());
    // Six records and a header make 7 lines; an unescaped line feed in the second record would
    // make 8. The test stops here on a mismatch because the rows are indexed below.
    ASSERT_EQ (lines.size(), 7) << table;

    const auto& header = lines[0];
    const char* titles[] { "time", "kind", "program", "port", "model", "firmware", "file", "size", "outcome", "duration" };
    int previous = -1;
    for (const auto* title : titles)
    {
        SCOPED_TRACE (title);
        // A missing title gives -1, which is never greater than previous, so this one comparison
        // checks both that each title is present and that the titles come in this order.
        const auto at = header.indexOf (title);
        EXPECT_GT (at, previous);
        previous = at;
    }

    // The expected text goes through the same local conversion, so the test holds in any time
    // zone.
    const auto local = juce::Time::fromISO8601 ("2024-05-01T10:11:12.345Z").formatted ("%Y-%m-%d %H:%M:%S");
    EXPECT_TRUE (lines[1].startsWith (local + "  update  velmora-updater-cli 4.15  QM4200 LP46 MIDI 1  ")) << lines[1];

    // The begun record shows "?" and the half-written words although record() gave it a build
    // afterwards and an untouched flash: for that outcome the table goes by the outcome alone. Row
    // 2, a warning with untouched flash, gets no such words.
    const struct { int row; const char* firmware; const char* outcome; } rows[] {
        { 1, "20231101 -> 20240115", "updated and verified" },
        { 2, "20231101", "warning 27" },
        { 3, "20231101 -> ?", "did not finish: may be half-written" },
        { 4, "20231101 -> ?", "interrupted, may be half-written" },
        { 5, "20231101", "flash differs at 0x000493e1" },
        { 6, "20231101", "flash matches the file" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.row);
        EXPECT_EQ (cell (header, lines[r.row], "firmware"), r.firmware) << lines[r.row];
        EXPECT_EQ (cell (header, lines[r.row], "outcome"), r.outcome) << lines[r.row];
    }

    // Each control character is expected as four visible characters, such as \x0a, and the cell
    // must still start exactly under its title.
    EXPECT_TRUE (lines[2].substring (header.indexOf ("  file") + 2).startsWith ("two\\x0alines\\x1b[2J.bin  ")) << lines[2];
    // Escaping is for control characters only: quotes and the non-ASCII letter come through
    // unchanged.
    EXPECT_TRUE (lines[2].contains (juce::String::fromUTF8 ("Vexar \"65\" p\xc3\xb6rt")));
    // 734.25 lies exactly halfway between two one-decimal values, so either direction of rounding
    // is accepted.
    EXPECT_TRUE (lines[1].endsWith ("734.2 s") || lines[1].endsWith ("734.3 s"));
    EXPECT_TRUE (lines[3].endsWith ("did not finish: may be half-written")) << "no duration for an update that never ended";
    EXPECT_TRUE (lines[5].contains ("  verify  "));
    EXPECT_TRUE (lines[6].contains ("  In / Out  "));
}

TEST (HistoryTable, aTimeThatCannotBeReadIsShownAsItIs)
{
    // Text that does not parse is handed back unchanged, the empty string included, rather than
    // turned into some made-up date.
    EXPECT_EQ (localHistoryTime ("yesterday"), "yesterday");
    EXPECT_EQ (localHistoryTime (""), "");
    EXPECT_EQ (localHistoryTime ("2024-05-01T10:11:12.345Z"),
               juce::Time::fromISO8601 ("2024-05-01T10:11:12.345Z").formatted ("%Y-%m-%d %H:%M:%S"));
}

TEST (HistoryFilter, keepsTheRecordsThatMatchEveryPartGiven)
{
    // Each file name is a single letter, so joining the names of the kept records spells out both
    // which ones passed and their order.
    auto a = record ("QM4200 LP46 MIDI 1", "a", HistoryOutcome::updated);
    // The last millisecond before 1 May, local time: a since filter for that day must leave it
    // out.
    a.time = timeText (2024, 4, 30, 23, 59, 999);
    auto b = record ("QM4200 LP46 MIDI 1 #2", "b", HistoryOutcome::begun);
    b.outputPort = "QM4200 LP46 MIDI OUT #2";
    b.time = timeText (2024, 5, 1, 0);   // the first moment of the day
    auto c = record ("USB MIDI Interface", "c", HistoryOutcome::matches);
    c.kind = HistoryKind::verify;
    c.model = "Vexar 65";
    c.time = timeText (2024, 5, 2, 12);
    auto d = record ("QM4200 LP46 MIDI 1", "d", HistoryOutcome::warning, 42);
    // An unreadable time matters only once a since day is given; without one, this record is kept
    // like the others.
    d.time = "not a time";
    const std::vector<HistoryRecord> records { a, b, c, d };

    // Month 4 is May here, since juce::Time counts from 0.
    const auto may1 = juce::Time (2024, 4, 1, 0, 0, 0, 0, true);
    struct Case
    {
        const char* name;
        // The parts are, in order: port, model, earliest time, and how many of the last records to
        // keep. An empty part or a count of 0 sets no limit.
        HistoryFilter filter;
        const char* kept;
    };
    // A port matches on part of its name, a model only as a whole. The count is applied last: in
    // the final case port and model leave a, b and d, the day drops a and d, and the last one of
    // what remains is b. Taking the last record first would pick d and end with nothing.
    const Case cases[] {
        { "no filter", {}, "abcd" },
        { "a port, in any case", { "lp46 midi 1", {}, {}, 0 }, "abd" },
        { "the output port's name too", { "MIDI OUT", {}, {}, 0 }, "b" },
        { "a port no record has", { "QM310", {}, {}, 0 }, "" },
        { "a model, blanks and case aside", { {}, "vexar65", {}, 0 }, "c" },
        { "a model is no part of a name", { {}, "QM42", {}, 0 }, "" },
        { "since a day: its midnight counts, an unreadable time does not", { {}, {}, may1, 0 }, "bc" },
        { "the last two", { {}, {}, {}, 2 }, "cd" },
        { "more than there are", { {}, {}, {}, 10 }, "abcd" },
        { "the last of a port's", { "LP46", {}, {}, 1 }, "d" },
        { "the last of those since a day", { "LP46", "QM4200", may1, 1 }, "b" },
    };

    for (const auto& c2 : cases)
    {
        SCOPED_TRACE (c2.name);
        std::string kept;
        for (const auto& r : filterHistory (records, c2.filter))
            kept += r.fileName.toStdString();
        EXPECT_EQ (kept, c2.kept);
    }
}

// A bench technician asks for a module by where it sat, as update --port
// takes it: its card, USB path or serial, whole. The table shows where each
// record's module sat, and words a warning that struck while writing as the
// run did.
TEST (HistoryFilter, aModuleIsFoundByItsCardUsbPathOrSerial)
{
    auto a = record ("QM4200 LP46 MIDI 1", "a", HistoryOutcome::updated);
    // An identity is one text of card, USB path and serial, each of which can be asked for on its
    // own.
    a.identity = "hw:1 usb 1-1.2 serial SIM0001";
    auto b = record ("QM4200 LP46 MIDI 1", "b", HistoryOutcome::warning, 42);
    b.identity = "hw:3 usb 1-1.3 serial SIM0003";
    // This flag is what adds "may be half-written" to the warning's words at the end of the test.
    b.flashTouched = true;
    const std::vector<HistoryRecord> records { a, b };

    // SIM000 and 1-1 are only beginnings of a serial and of a path, so they find nothing;
    // otherwise 1-1 would catch every module behind that hub. Case is ignored, and a part of the
    // port's name, such as LP46, still works beside the identity.
    const struct { const char* port; const char* kept; } cases[] {
        { "hw:3", "b" }, { "1-1.3", "b" }, { "sim0003", "b" }, { "SIM0001", "a" },
        { "SIM000", "" }, { "1-1", "" }, { "hw:1,0,0", "" }, { "LP46", "ab" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.port);
        std::string kept;
        for (const auto& r : filterHistory (records, { c.port, {}, {}, 0 }))
            kept += r.fileName.toStdString();
        EXPECT_EQ (kept, c.kept);
    }

    juce::StringArray lines;
    lines.addLines (formatHistoryTable (records).trimEnd());
    ASSERT_EQ (lines.size(), 3);
    // The identity's own parts are separated by single blanks, so cell() returns it whole.
    EXPECT_EQ (cell (lines[0], lines[2], "identity"), "hw:3 usb 1-1.3 serial SIM0003") << lines[2];
    EXPECT_EQ (cell (lines[0], lines[2], "outcome"), "warning 42, may be half-written") << lines[2];
}

TEST (HistoryCommand, jsonLinesAreTheRecordsWithWhetherTheyFinished)
{
    TempFolder temp;
    const auto history = temp.folder.getChildFile ("history.jsonl");
    auto begun = record ("QM4200 LP46 MIDI 1", "begun.bin", HistoryOutcome::begun);
    auto ended = record ("QM4200 LP46 MIDI 1", "ended.bin", HistoryOutcome::updated);
    // Records are appended one by one, and the JSON lines are expected in that same order, oldest
    // first.
    for (const auto& r : { begun, ended })
    {
        juce::String error;
        ASSERT_TRUE (appendHistoryRecord (history, r, error)) << error;
    }

    std::ostringstream out, err;
    // The first stream takes the results and the second the messages; the third argument switches
    // the results to JSON lines.
    CliOutput output (out, err, true, false);
    EXPECT_EQ (showHistory (history, output, {}), 0);

    juce::StringArray lines;
    lines.addLines (juce::String (out.str()).trim());
    ASSERT_EQ (lines.size(), 2) << out.str();
    // Every line must parse as a JSON object by itself, so a reader can take the output line by
    // line.
    const auto first = juce::JSON::parse (lines[0]), second = juce::JSON::parse (lines[1]);
    EXPECT_EQ (first["schema"], juce::var (2));
    EXPECT_EQ (first["fileName"].toString(), "begun.bin");
    EXPECT_EQ (first["outcome"].toString(), "begun");
    // The finished value is worked out from the outcome: begun gives false and updated gives true.
    EXPECT_EQ (first["finished"], juce::var (false));
    EXPECT_EQ (second["outcome"].toString(), "updated");
    EXPECT_EQ (second["finished"], juce::var (true));
    EXPECT_EQ (second["firmwareAfter"]["build"].toString(), "20240115");
    EXPECT_EQ (err.str(), "");

    // Filtered to nothing, the table says so, and tells it from an empty history.
    std::ostringstream text, textErr;
    CliOutput textOutput (text, textErr, false, false);
    // A filter that leaves nothing is still a success, so the result stays 0.
    EXPECT_EQ (showHistory (history, textOutput, { "no such port", {}, {}, 0 }), 0);
    EXPECT_EQ (text.str(), "No records match.\n");
}

// A history larger than the part read never answers as if its older records
// did not exist: the table and the JSON lines say where reading began.
TEST (HistoryCommand, recordsBeforeThePartReadAreSaidToBeLeftOut)
{
    TempFolder temp;
    const auto history = temp.folder.getChildFile ("history.jsonl");
    const auto old = record ("QM4200 LP46 MIDI 1", "old.bin", HistoryOutcome::updated);
    const auto recent = record ("QM4200 LP46 MIDI 1", "recent.bin", HistoryOutcome::updated);
    juce::String error;
    ASSERT_TRUE (appendHistoryRecord (history, old, error)) << error;
    {
        // The inner block closes the stream, which writes out its buffer before the next record is
        // appended. Otherwise blank lines could land after the recent record.
        juce::FileOutputStream out (history);   // appends: 17 MiB of blank lines
        // Each block is 1,048,576 line feeds, and 17 of them push the first record 17,825,792
        // bytes away from the last one. Blank lines are not records, so they add nothing to the
        // output.
        const std::string blanks (1 << 20, '\n');
        for (int i = 0; i < 17; ++i)
            out.write (blanks.data(), blanks.size());
    }
    ASSERT_TRUE (appendHistoryRecord (history, recent, error)) << error;

    for (const bool json : { false, true })
    {
        SCOPED_TRACE (json ? "--json" : "table");
        std::ostringstream out, err;
        CliOutput output (out, err, json, false);
        EXPECT_EQ (showHistory (history, output, {}), 0);
        EXPECT_NE (out.str().find ("recent.bin"), std::string::npos) << out.str();
        EXPECT_EQ (out.str().find ("old.bin"), std::string::npos) << out.str();
        // The note goes to the message stream in both forms and names the file, while the result
        // stays 0.
        EXPECT_NE (err.str().find ("were not read: " + history.getFullPathName().toStdString()), std::string::npos) << err.str();
        if (json)
        {
            // In JSON form the same fact also comes as an event after the records. Trimming first
            // matters: with the final line feed left in, the text after the last one would be
            // empty.
            EXPECT_EQ (juce::JSON::parse (juce::String (out.str()).trim().fromLastOccurrenceOf ("\n", false, false))["event"].toString(),
                       "olderRecordsNotRead") << out.str();
        }
    }
}

// On a terminal the history command draws its table at most 100 columns wide: the long
// fields (program, port, file) give way first, then the other texts, each cut
// in the middle so that its start and its end still show. A table that fits
// is drawn as it is.
TEST (HistoryTable, fitsTheWidthGivenByCuttingTheLongFieldsInTheMiddle)
{
    // Three bytes in UTF-8 but one character to juce::String, so a cut costs a single column in
    // the widths measured below.
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto longPort = "QM4200 LP46 MIDI 1 #2 on the bench by the window, second shelf";
    const auto longFile = "QM4200_20240115_service_build_for_the_spring_fair_final_final.bin";

    auto longProgram = record (longPort, longFile, HistoryOutcome::updated);
    longProgram.program = "velmora-updater-cli-with-a-rather-long-name-indeed";
    auto unfinished = record ("QM4200 LP46 MIDI 1", longFile, HistoryOutcome::begun);
    // Every column is kept narrow here, so that this record alone fits the width; beside a long
    // record it checks that short cells are left uncut.
    auto shortOne = record ("In", "a.bin", HistoryOutcome::warning, 42);
    shortOne.program = "x";
    shortOne.programVersion = "";
    shortOne.fileSize = 1;
    shortOne.model = "QM310";
    shortOne.firmwareBefore = shortOne.firmwareAfter = { "1", "" };
    shortOne.durationSeconds = 1.0;

    const struct { const char* what; std::vector<HistoryRecord> records; bool cut; } cases[] {
        { "a table that fits", { shortOne }, false },
        { "long port, file and program", { longProgram, shortOne }, true },
        { "an update that did not finish", { unfinished, longProgram }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto whole = formatHistoryTable (c.records);
        // Without a width the table is drawn in full, which gives the text that a fitting table
        // must equal.
        const auto fitted = formatHistoryTable (c.records, true, historyTableWidth);

        juce::StringArray lines;
        lines.addLines (fitted.trimEnd());
        for (const auto& line : lines)
            EXPECT_LE (line.length(), historyTableWidth) << line;

        if (! c.cut)
        {
            EXPECT_EQ (lines.size(), (int) c.records.size() + 1) << fitted;
            EXPECT_EQ (fitted, whole);
            continue;
        }

        // Two lines a record, the heading too: every title but the program's
        // still heads its column, and what happened reads whole.
        ASSERT_EQ (lines.size(), 2 * ((int) c.records.size() + 1)) << fitted;
        // When cutting is needed, the heading is split over the first two lines in the same way as
        // each record, so the columns of a record's second line are looked up in header2.
        const auto& header = lines[0];
        const auto& header2 = lines[1];
        for (const auto* title : { "time", "kind", "port", "model", "firmware" })
            EXPECT_TRUE (header.contains (title)) << title;
        for (const auto* title : { "file", "size", "outcome", "duration" })
            EXPECT_TRUE (header2.contains (title)) << title;
        // The program column is dropped altogether in this layout, not merely cut.
        EXPECT_FALSE (fitted.contains ("program"));

        const auto local = juce::Time::fromISO8601 ("2024-05-01T10:11:12.345Z").formatted ("%Y-%m-%d %H:%M:%S");
        for (int i = 1; i <= (int) c.records.size(); ++i)
        {
            const auto& r = c.records[(size_t) i - 1];
            const auto& first = lines[2 * i];
            const auto& second = lines[2 * i + 1];
            EXPECT_TRUE (first.startsWith (local + "  update  ")) << first;
            // The indent marks the line as belonging to the one above it. In the heading it also
            // puts the two blanks that cell() searches for in front of "file".
            EXPECT_TRUE (second.startsWith ("    ")) << second;
            EXPECT_TRUE (second.contains (juce::String (r.fileSize))) << second;
            // Size and outcome are never shortened, since a cut number or a cut warning could be
            // misread.
            EXPECT_TRUE (second.contains (historyOutcomeText (r))) << second;

            // A cut port or file keeps its own start and end, the cut between.
            for (const auto& [heading, line, title, full] : { std::tuple { header, first, "port", r.inputPort },
                                                              std::tuple { header2, second, "file", r.fileName } })
            {
                const auto shown = cell (heading, line, title).trimEnd();
                if (! shown.contains (ellipsis))
                {
                    EXPECT_EQ (shown, full);
                    continue;
                }
                const auto start = shown.upToFirstOccurrenceOf (ellipsis, false, false);
                const auto end = shown.fromFirstOccurrenceOf (ellipsis, false, false);
                // Both pieces must be non-empty and match the two ends of the full text, so a cut
                // at the very start or the very end fails.
                EXPECT_TRUE (start.isNotEmpty() && full.startsWith (start)) << shown << " of " << full;
                EXPECT_TRUE (end.isNotEmpty() && full.endsWith (end)) << shown << " of " << full;
            }
        }
    }
}

TEST (HistoryCommand, theTableIsCutToTheWidthGivenAndTheJsonLinesKeepEverythingWhole)
{
    TempFolder temp;
    const auto history = temp.folder.getChildFile ("history.jsonl");
    auto r = record ("QM4200 LP46 MIDI 1 #2 on the bench by the window, second shelf",
                     "QM4200_20240115_service_build_for_the_spring_fair_final_final.bin", HistoryOutcome::updated);
    // A long identity adds another wide column, so the table has still more to fit into the same
    // width.
    r.identity = "hw:3 usb 1-1.4.2 serial 0123456789ABCDEF";
    juce::String error;
    ASSERT_TRUE (appendHistoryRecord (history, r, error)) << error;

    for (const bool json : { false, true })
    {
        SCOPED_TRACE (json ? "json" : "table");
        std::ostringstream results, messages;
        CliOutput output (results, messages, json, false);
        EXPECT_EQ (showHistory (history, output, {}, historyTableWidth), 0) << messages.str();

        // The output must be decoded as UTF-8 before it is measured: read byte by byte, each
        // ellipsis would count as three characters and a line that fits would seem too long.
        const auto text = juce::String::fromUTF8 (results.str().c_str());
        if (json)
        {
            // None of these texts holds a character that JSON escapes, so they can be searched for
            // in the raw output.
            EXPECT_TRUE (text.contains (r.inputPort)) << text;
            EXPECT_TRUE (text.contains (r.fileName)) << text;
            EXPECT_TRUE (text.contains (r.identity)) << text;
        }
        else
        {
            for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
                EXPECT_LE (line.length(), historyTableWidth) << line;
            // The full name must be gone, which shows that the width given to showHistory really
            // reached the table.
            EXPECT_FALSE (text.contains (r.fileName)) << text;
        }
    }
}

// A module's last update is looked up by where it sits: its serial where it
// has one, else its USB path. Only the last one counts, and only an update
// that did not complete after writing began (or never ended) is said.
TEST (ModuleHistory, theLastUpdateOfTheModuleAtThatPlaceIsSaidWhenItDidNotComplete)
{
    // Builds a record for a module at the given place. The touched flag is set by hand because
    // record() derives it from the outcome alone, while these cases need the two to vary
    // separately.
    const auto at = [] (const char* identity, HistoryOutcome outcome, bool touched, int warning = 0)
    {
        auto r = record ("QM4200 LP46 MIDI 1", "f.bin", outcome, warning);
        r.identity = identity;
        r.flashTouched = touched;
        return r;
    };
    // The first 16 characters are the date, hour and minute; the message leaves out the seconds.
    const auto local = localHistoryTime ("2024-05-01T10:11:12.345Z").substring (0, 16);

    ModuleIdentity serial2, usbOnly, nowhere;
    serial2.serial = "SIM0002";
    serial2.usbPath = "1-1.9";   // moved to another socket since: the serial still finds it
    usbOnly.usbPath = "1-1.4";

    // Records stand oldest first, so in "completed since" the later update settles the matter and
    // nothing is said. An empty text means there is nothing to report. The last case makes sure
    // that an empty identity does not match a module whose place is unknown, which would blame it
    // for another one's failure.
    const struct { const char* name; std::vector<HistoryRecord> records; const ModuleIdentity& module; juce::String said; } cases[] {
        { "a warning while writing", { at ("hw:2 usb 1-1.2 serial SIM0002", HistoryOutcome::warning, true, 42) }, serial2,
          "did not complete: warning 42, may be half-written, " + local },
        { "a warning before writing", { at ("hw:2 usb 1-1.2 serial SIM0002", HistoryOutcome::warning, false, 46) }, serial2, "" },
        { "never ended", { at ("hw:2 usb 1-1.2 serial SIM0002", HistoryOutcome::begun, true) }, serial2,
          "did not complete: may be half-written, " + local },
        { "completed since", { at ("hw:2 usb 1-1.2 serial SIM0002", HistoryOutcome::interrupted, true),
                               at ("hw:2 usb 1-1.2 serial SIM0002", HistoryOutcome::updated, true) }, serial2, "" },
        { "another module's", { at ("hw:3 usb 1-1.3 serial SIM0003", HistoryOutcome::interrupted, true) }, serial2, "" },
        { "by USB path, without a serial", { at ("hw:4 usb 1-1.4", HistoryOutcome::interrupted, true) }, usbOnly,
          "did not complete: interrupted, may be half-written, " + local },
        { "a place not known", { at ("", HistoryOutcome::interrupted, true) }, nowhere, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (incompleteLastUpdate (c.records, c.module), c.said);
    }
}
