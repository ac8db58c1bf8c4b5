#include "cli/HistoryCommand.h"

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

juce::String durationText (double seconds)
{
    return juce::String (std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0, 1) + " s";
}
} // namespace

juce::String formatHistoryTable (const std::vector<HistoryRecord>& records)
{
    if (records.empty())
        return "No updates recorded yet.\n";

    const Column columns[] {
        { "time", false }, { "program", false }, { "port", false }, { "model", false },
        { "firmware before", false }, { "file", false }, { "size", true }, { "outcome", false },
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
        rows.push_back ({ r.time, r.program, r.port, r.model, r.firmwareBefore, r.fileName,
                          juce::String (r.fileSize), r.outcome, durationText (r.durationSeconds) });

    std::array<int, columnCount> widths {};
    for (auto& row : rows)
        for (std::size_t i = 0; i < columnCount; ++i)
        {
            row[i] = printableText (row[i]);
            widths[i] = std::max (widths[i], row[i].length());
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

int showHistory (const juce::File& history, CliOutput& output)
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

    if (output.isJson())
    {
        for (const auto& record : contents.records)
            output.event (historyRecordToJson (record));
    }
    else
    {
        output.text (formatHistoryTable (contents.records).trimEnd());
    }

    if (contents.skippedLines > 0)
        output.message (juce::String (contents.skippedLines) + " line(s) of " + path + " could not be read.");
    return CliExit::done;
}
