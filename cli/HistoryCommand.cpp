/*
 * Shows the update history as a table or as JSON events. showHistory() reads the file, passes the
 * records through filterHistory(), then gives them to formatHistoryTable() or, one by one, to
 * historyRecordToOutputJson(). The table is built as rows of plain cells, made printable, then
 * measured and laid out by layOut(), on one line per record or on two when the width given is too
 * small. Whether an unfinished update is still running is looked up from its writer's lock at the
 * time of showing, so the same file can give different output later.
 */
#include "cli/HistoryCommand.h"

#include "cli/CliBasics.h"
#include "cli/CliOptions.h"
#include "cli/PrintableText.h"

#include "platform/ScratchSweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace
{
struct Column
{
    const char* title;
    bool alignRight;
};

juce::String outcomeText (const HistoryRecord& r)
{
    return isUpdateRunning (r) ? juce::String ("running now: its program is writing the module") : historyOutcomeText (r);
}

juce::String durationText (const HistoryRecord& r)
{
    if (! r.finished())
        return {};
    // An infinite, NaN or negative duration is shown as "0.0 s", so a damaged record cannot put
    // odd text in the table.
    return juce::String (std::isfinite (r.durationSeconds) && r.durationSeconds > 0.0 ? r.durationSeconds : 0.0, 1) + " s";
}

/** A record's time as a point in time; nothing when it cannot be read. */
std::optional<juce::Time> timeOf (const juce::String& time)
{
    const auto parsed = juce::Time::fromISO8601 (time);
    // fromISO8601() answers a zero time for text it cannot parse, so zero is taken as unreadable;
    // a record stamped exactly 1970-01-01T00:00:00Z would be too.
    if (parsed.toMilliseconds() == 0)
        return std::nullopt;
    return parsed;
}

juce::String portsText (const HistoryRecord& r)
{
    if (r.outputPort.isEmpty() || r.outputPort == r.inputPort)
        return r.inputPort;
    return r.inputPort + " / " + r.outputPort;
}

juce::String firmwareText (const HistoryFirmware& f)
{
    // Build "B7" with version "1.2" gives "B7 (1.2)"; when both are the same, or only one is
    // known, it stands alone.
    if (f.build.isNotEmpty() && f.version.isNotEmpty() && f.version != f.build)
        return f.build + " (" + f.version + ")";
    return f.build.isNotEmpty() ? f.build : f.version;
}

/** The firmware before, and after when an update may have changed it
    ("?" when it is not known what the module holds now). */
juce::String firmwareChangeText (const HistoryRecord& r)
{
    const auto before = firmwareText (r.firmwareBefore);
    // An unfinished update goes on to the arrow even if both fields match, because the module's
    // firmware is unknown until a result is recorded: "B7 -> ?".
    if (r.kind != HistoryKind::update || (r.finished() && r.firmwareAfter == r.firmwareBefore))
        return before;

    const auto after = r.finished() ? firmwareText (r.firmwareAfter) : juce::String();
    return (before.isNotEmpty() ? before : juce::String ("?")) + " -> " + (after.isNotEmpty() ? after : juce::String ("?"));
}

/** Whether the text names where the record's module sat: its card ("hw:3"),
    USB path ("1-1.3") or serial, whole, in any case. */
bool namesPlace (const juce::String& identity, const juce::String& text)
{
    for (const auto& part : juce::StringArray::fromTokens (identity, " ", "()"))
        if (part.equalsIgnoreCase (text))
            return true;
    return false;
}

juce::String programText (const HistoryRecord& r)
{
    return r.programVersion.isEmpty() ? r.program : r.program + " " + r.programVersion;
}

constexpr int columnGap = 2;

/** The lines (the heading first) of the columns given, each as wide as its
    widest cell, two spaces apart, after an indent; while they are wider than
    maxWidth (0: no limit), the widest column loses a character, down to its
    title's width, and its cells are cut in the middle. */
template <std::size_t count>
juce::StringArray layOut (const std::vector<std::array<juce::String, count>>& rows, const Column (&columns)[count],
                          std::initializer_list<std::size_t> which, int indent, int maxWidth)
{
    // The numbers in which are indexes into both the row and the columns, so one set of full rows
    // serves every layout. The heading is a row like the others, which makes each width at least
    // its title's length.
    std::vector<std::size_t> shown (which);
    std::vector<int> widths (shown.size(), 0);
    for (const auto& row : rows)
        for (std::size_t j = 0; j < shown.size(); ++j)
            widths[j] = std::max (widths[j], row[shown[j]].length());

    auto total = indent + columnGap * ((int) shown.size() - 1);
    for (const auto w : widths)
        total += w;

    // Widths of 20 and 12 with one gap of 2 make 34; for a maxWidth of 28 six passes take the
    // first column to 14 and leave the second whole. Between equal widths the leftmost gives way,
    // as only a strictly wider column replaces the choice.
    while (maxWidth > 0 && total > maxWidth)
    {
        std::size_t widest = shown.size();
        for (std::size_t j = 0; j < shown.size(); ++j)
            if (widths[j] > juce::String (columns[shown[j]].title).length() && (widest == shown.size() || widths[j] > widths[widest]))
                widest = j;
        // Every column is down to its title's width: the loop must end here, and the lines stay
        // wider than maxWidth.
        if (widest == shown.size())
            break;
        --widths[widest];
        --total;
    }

    juce::StringArray lines;
    for (const auto& row : rows)
    {
        auto line = juce::String::repeatedString (" ", indent);
        for (std::size_t j = 0; j < shown.size(); ++j)
        {
            const auto cell = cutInMiddle (row[shown[j]], widths[j]);
            if (j > 0)
                line << juce::String::repeatedString (" ", columnGap);
            line << (columns[shown[j]].alignRight ? cell.paddedLeft (' ', widths[j]) : cell.paddedRight (' ', widths[j]));
        }
        // Padding after the last cell is trimmed, so a line can be shorter than the total computed
        // above.
        lines.add (line.trimEnd());
    }
    return lines;
}

int widestLine (const juce::StringArray& lines)
{
    int widest = 0;
    for (const auto& line : lines)
        widest = std::max (widest, line.length());
    return widest;
}
} // namespace

// A record must pass every filter that is set, and those kept stay in the file's order. The port
// text may match part of either port's name, but a place in the identity only as a whole.
std::vector<HistoryRecord> filterHistory (const std::vector<HistoryRecord>& records, const HistoryFilter& filter)
{
    std::vector<HistoryRecord> kept;

    for (const auto& r : records)
    {
        if (filter.port.isNotEmpty() && ! r.inputPort.containsIgnoreCase (filter.port)
            && ! r.outputPort.containsIgnoreCase (filter.port) && ! namesPlace (r.identity, filter.port.trim()))
            continue;
        if (filter.model.isNotEmpty() && ! sameModelName (r.model, filter.model))
            continue;
        if (filter.since.has_value())
        {
            const auto time = timeOf (r.time);
            // A record whose time cannot be read is left out once a start is asked for, since it
            // cannot be shown to be late enough.
            if (! time.has_value() || *time < *filter.since)
                continue;
        }
        kept.push_back (r);
    }

    // The limit comes after the other filters, so it counts matches: with 8 kept and last at 3,
    // the first 5 go. It keeps the end of the list, where the newest records are; 0 or less means
    // no limit.
    if (filter.last > 0 && kept.size() > (std::size_t) filter.last)
        kept.erase (kept.begin(), kept.end() - filter.last);

    return kept;
}

bool isUpdateRunning (const HistoryRecord& r)
{
    // The order matters: finished records never touch the lock, and an empty or relative path is
    // turned down before a File is made from it. An unfinished record whose lock is no longer held
    // is not running.
    return ! r.finished() && juce::File::isAbsolutePath (r.writerLock) && isScratchLockHeld (juce::File (r.writerLock));
}

juce::String localHistoryTime (const juce::String& time)
{
    const auto parsed = timeOf (time);
    // An unreadable time is shown as it was written, so the record still appears with what it has.
    return parsed.has_value() ? parsed->formatted ("%Y-%m-%d %H:%M:%S") : time;
}

juce::String formatHistoryTable (const std::vector<HistoryRecord>& records, bool historyEmpty, int maxWidth)
{
    if (records.empty())
        return historyEmpty ? "No updates recorded yet.\n" : "No records match.\n";

    // This order, that of the cells in each row and that of the enum further down must agree,
    // because layOut() takes title, alignment and cell by the same index. A new column needs its
    // place in all three and in the lists given to layOut().
    const Column columns[] {
        { "time", false }, { "kind", false }, { "program", false }, { "port", false }, { "identity", false },
        { "model", false }, { "firmware", false }, { "file", false }, { "size", true }, { "outcome", false },
        { "duration", true },
    };
    constexpr auto columnCount = std::size (columns);

    std::vector<std::array<juce::String, columnCount>> rows;
    rows.reserve (records.size() + 1);

    std::array<juce::String, columnCount> header;
    for (std::size_t i = 0; i < columnCount; ++i)
        header[i] = columns[i].title;
    rows.push_back (header);

    for (const auto& r : records)
        rows.push_back ({ localHistoryTime (r.time), historyKindName (r.kind), programText (r), portsText (r),
                          r.identity, r.model, firmwareChangeText (r), r.fileName, juce::String (r.fileSize),
                          outcomeText (r), durationText (r) });

    // Done before any measuring, because the printable form of a cell can differ in length from
    // the raw one and the widths must fit what is shown.
    for (auto& row : rows)
        for (auto& cell : row)
            cell = printableText (cell);

    // Where the module sat, in a column of its own when any record knows it
    // (records of the first version do not).
    enum : std::size_t { time, kind, program, port, identity, model, firmware, file, size, outcome, duration };
    const auto placed = std::any_of (records.begin(), records.end(), [] (const HistoryRecord& r) { return r.identity.isNotEmpty(); });
    // Laid out without a limit first, so that the real width decides whether one line per record
    // will do.
    const auto whole = placed ? layOut (rows, columns, { time, kind, program, port, identity, model, firmware, file, size, outcome, duration }, 0, 0)
                              : layOut (rows, columns, { time, kind, program, port, model, firmware, file, size, outcome, duration }, 0, 0);
    if (maxWidth <= 0 || widestLine (whole) <= maxWidth)
        return whole.joinIntoString ("\n") + "\n";

    // Too wide: each record on two lines, the second indented, the program
    // left out (--json has it), and what is still too long cut in the middle.
    const auto first = placed ? layOut (rows, columns, { time, kind, port, identity, model, firmware }, 0, maxWidth)
                              : layOut (rows, columns, { time, kind, port, model, firmware }, 0, maxWidth);
    // The second layout gets the full maxWidth too, as layOut() counts the indent of 4 within it.
    const auto second = layOut (rows, columns, { file, size, outcome, duration }, 4, maxWidth);
    // Joined once: appending line by line copies the table over and over.
    juce::StringArray lines;
    lines.ensureStorageAllocated (first.size() * 2);
    for (int i = 0; i < first.size(); ++i)
    {
        // Both layouts hold one line per row in the same order, heading included, so index i is
        // the same record in each; the heading takes two lines as well.
        lines.add (first[i]);
        lines.add (second[i]);
    }
    return lines.joinIntoString ("\n") + "\n";
}

juce::var historyRecordToOutputJson (const HistoryRecord& record)
{
    auto json = historyRecordToJson (record);
    if (auto* object = json.getDynamicObject())
    {
        // Both values are worked out here; "running" reflects the lock at this moment and can be
        // out of date as soon as it is printed.
        object->setProperty ("finished", record.finished());
        object->setProperty ("running", isUpdateRunning (record));
    }
    return json;
}

int showHistory (const juce::File& history, CliOutput& output, const HistoryFilter& filter, int tableWidth)
{
    const auto contents = readHistoryFile (history);
    const auto path = history.getFullPathName();

    // This is the one case that ends with the warning status. The text goes out both as a message
    // and inside an event, so a JSON reader gets the reason too.
    if (contents.unreadable.isNotEmpty())
    {
        const auto text = "The history at " + path + " cannot be read: " + contents.unreadable + ".";
        output.message (text);
        output.event (jsonObject ({ { "event", "unreadable" }, { "file", path }, { "text", text } }));
        return CliExit::warning;
    }

    const auto records = filterHistory (contents.records, filter);

    if (output.isJson())
    {
        for (const auto& record : records)
            output.event (historyRecordToOutputJson (record));
    }
    else
    {
        // The unfiltered list decides between "No updates recorded yet." and "No records match.";
        // in JSON an empty result gives no record events.
        output.text (formatHistoryTable (records, contents.records.empty(), tableWidth).trimEnd());
    }

    // Skipped lines are reported but leave the status at done, since the other records were shown.
    if (contents.skippedLines > 0)
        output.message (juce::String (contents.skippedLines) + " line(s) of " + path + " could not be read.");

    // Only the history's newest part is read: what came before is said, not taken for nothing.
    if (contents.bytesNotRead > 0)
    {
        // Taken from the records as read, not as filtered: the boundary is where reading began,
        // whatever the user asked to see. The fallback wording covers a part with no readable
        // record or a first record without a time.
        const auto first = contents.records.empty() ? juce::String() : localHistoryTime (contents.records.front().time);
        const auto text = "Records before " + (first.isNotEmpty() ? first : juce::String ("the last 16 MiB")) + " were not read: "
                        + path + " is larger than the 16 MiB read (" + juce::String (contents.bytesNotRead)
                        + " older bytes left out); move it aside to start a new one, keeping it as an archive.";
        output.message (text);
        output.event (jsonObject ({ { "event", "olderRecordsNotRead" }, { "file", path },
                                    { "bytesNotRead", contents.bytesNotRead }, { "text", text } }));
    }
    return CliExit::done;
}
