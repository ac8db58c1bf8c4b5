#include "cli/HistoryCommand.h"

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "cli/PrintableText.h"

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

juce::String durationText (const HistoryRecord& r)
{
    if (! r.finished())
        return {};
    return juce::String (std::isfinite (r.durationSeconds) && r.durationSeconds > 0.0 ? r.durationSeconds : 0.0, 1) + " s";
}

/** A record's time as a point in time; nothing when it cannot be read. */
std::optional<juce::Time> timeOf (const juce::String& time)
{
    const auto parsed = juce::Time::fromISO8601 (time);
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
    if (f.build.isNotEmpty() && f.version.isNotEmpty() && f.version != f.build)
        return f.build + " (" + f.version + ")";
    return f.build.isNotEmpty() ? f.build : f.version;
}

/** The firmware before, and after when an update may have changed it
    ("?" when it is not known what the module holds now). */
juce::String firmwareChangeText (const HistoryRecord& r)
{
    const auto before = firmwareText (r.firmwareBefore);
    if (r.kind != HistoryKind::update || (r.finished() && r.firmwareAfter == r.firmwareBefore))
        return before;

    const auto after = r.finished() ? firmwareText (r.firmwareAfter) : juce::String();
    return (before.isNotEmpty() ? before : juce::String ("?")) + " -> " + (after.isNotEmpty() ? after : juce::String ("?"));
}

juce::String programText (const HistoryRecord& r)
{
    return r.programVersion.isEmpty() ? r.program : r.program + " " + r.programVersion;
}

constexpr int columnGap = 2;

template <std::size_t count>
int tableWidth (const std::array<int, count>& widths)
{
    int total = columnGap * (int) (count - 1);
    for (const auto w : widths)
        total += w;
    return total;
}

/** Narrows the widest of the columns given, one character at a time, until
    the table fits or none of them is wider than its floor. */
template <std::size_t count>
void narrow (std::array<int, count>& widths, const std::array<int, count>& floors,
             std::initializer_list<std::size_t> columns, int maxWidth)
{
    while (tableWidth (widths) > maxWidth)
    {
        std::size_t widest = count;
        for (const auto i : columns)
            if (widths[i] > floors[i] && (widest == count || widths[i] > widths[widest]))
                widest = i;
        if (widest == count)
            return;
        --widths[widest];
    }
}
} // namespace

std::vector<HistoryRecord> filterHistory (const std::vector<HistoryRecord>& records, const HistoryFilter& filter)
{
    std::vector<HistoryRecord> kept;

    for (const auto& r : records)
    {
        if (filter.port.isNotEmpty() && ! r.inputPort.containsIgnoreCase (filter.port)
            && ! r.outputPort.containsIgnoreCase (filter.port))
            continue;
        if (filter.model.isNotEmpty() && ! sameModelName (r.model, filter.model))
            continue;
        if (filter.since.has_value())
        {
            const auto time = timeOf (r.time);
            if (! time.has_value() || *time < *filter.since)
                continue;
        }
        kept.push_back (r);
    }

    if (filter.last > 0 && kept.size() > (std::size_t) filter.last)
        kept.erase (kept.begin(), kept.end() - filter.last);

    return kept;
}

juce::String localHistoryTime (const juce::String& time)
{
    const auto parsed = timeOf (time);
    return parsed.has_value() ? parsed->formatted ("%Y-%m-%d %H:%M:%S") : time;
}

juce::String formatHistoryTable (const std::vector<HistoryRecord>& records, bool historyEmpty, int maxWidth)
{
    if (records.empty())
        return historyEmpty ? "No updates recorded yet.\n" : "No records match.\n";

    const Column columns[] {
        { "time", false }, { "kind", false }, { "program", false }, { "port", false }, { "model", false },
        { "firmware", false }, { "file", false }, { "size", true }, { "outcome", false }, { "duration", true },
    };
    constexpr auto columnCount = std::size (columns);

    std::vector<std::array<juce::String, columnCount>> rows;
    rows.reserve (records.size() + 1);

    std::array<juce::String, columnCount> header;
    for (std::size_t i = 0; i < columnCount; ++i)
        header[i] = columns[i].title;
    rows.push_back (header);

    for (const auto& r : records)
        rows.push_back ({ localHistoryTime (r.time), historyKindName (r.kind), programText (r), portsText (r), r.model,
                          firmwareChangeText (r), r.fileName, juce::String (r.fileSize), historyOutcomeText (r),
                          durationText (r) });

    std::array<int, columnCount> widths {};
    for (auto& row : rows)
        for (std::size_t i = 0; i < columnCount; ++i)
        {
            row[i] = printableText (row[i]);
            widths[i] = std::max (widths[i], row[i].length());
        }

    if (maxWidth > 0)
    {
        enum : std::size_t { program = 2, port = 3, model = 4, firmware = 5, file = 6, outcome = 8 };
        std::array<int, columnCount> floors {};
        for (std::size_t i = 0; i < columnCount; ++i)
            floors[i] = juce::String (columns[i].title).length();
        auto longFloors = floors;
        for (const auto i : { program, port, file })
            longFloors[i] = juce::jmax (floors[i], 10);

        narrow (widths, longFloors, { program, port, file }, maxWidth);
        narrow (widths, floors, { program, port, model, firmware, file, outcome }, maxWidth);

        for (auto& row : rows)
            for (std::size_t i = 0; i < columnCount; ++i)
                row[i] = cutInMiddle (row[i], widths[i]);
    }

    juce::String table;
    for (const auto& row : rows)
    {
        juce::String line;
        for (std::size_t i = 0; i < columnCount; ++i)
        {
            if (i > 0)
                line << "  ";
            line << (columns[i].alignRight ? row[i].paddedLeft (' ', widths[i]) : row[i].paddedRight (' ', widths[i]));
        }
        table << line.trimEnd() << "\n";
    }

    return table;
}

juce::var historyRecordToOutputJson (const HistoryRecord& record)
{
    auto json = historyRecordToJson (record);
    if (auto* object = json.getDynamicObject())
        object->setProperty ("finished", record.finished());
    return json;
}

int showHistory (const juce::File& history, CliOutput& output, const HistoryFilter& filter, int tableWidth)
{
    const auto contents = readHistoryFile (history);
    const auto path = history.getFullPathName();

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
        output.text (formatHistoryTable (records, contents.records.empty(), tableWidth).trimEnd());
    }

    if (contents.skippedLines > 0)
        output.message (juce::String (contents.skippedLines) + " line(s) of " + path + " could not be read.");
    return CliExit::done;
}
