#include "cli/BenchTable.h"

#include "cli/PrintableText.h"

#include <cmath>

juce::String tableText (const std::vector<juce::StringArray>& lines)
{
    std::vector<int> widths;
    for (const auto& cells : lines)
        for (int i = 0; i < cells.size(); ++i)
        {
            if ((int) widths.size() <= i)
                widths.push_back (0);
            widths[(size_t) i] = juce::jmax (widths[(size_t) i], printableText (cells[i]).length());
        }

    juce::String text;
    for (const auto& cells : lines)
    {
        juce::String line;
        for (int i = 0; i < cells.size(); ++i)
        {
            const auto cell = printableText (cells[i]);
            line << (i + 1 < cells.size() ? cell.paddedRight (' ', widths[(size_t) i] + 2) : cell);
        }
        text << line.trimEnd() << "\n";
    }
    return text;
}

juce::String minutesAndSeconds (double seconds)
{
    if (seconds < 0.0)
        return {};
    const auto s = (int) std::ceil (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String benchTableText (const std::vector<BenchRow>& rows)
{
    std::vector<juce::StringArray> lines { { "PORT", "MODEL", "PHASE", "DONE", "LEFT" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model, row.phase,
                           row.percent >= 0 ? juce::String (row.percent) + "%" : juce::String(),
                           minutesAndSeconds (row.secondsLeft) });
    return tableText (lines);
}

juce::String benchListText (const std::vector<BenchListRow>& rows)
{
    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "FIRMWARE", "SOUND", "" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model.isNotEmpty() ? row.model : "-", row.build.isNotEmpty() ? row.build : "-",
                           row.sound.isNotEmpty() ? row.sound : "-", row.notRead.isNotEmpty() ? "not read: " + row.notRead : "" });
    return tableText (lines);
}

juce::String benchSummaryText (const std::vector<BenchSummaryRow>& rows)
{
    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "BEFORE", "AFTER", "OUTCOME", "TIME" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model, row.before.isNotEmpty() ? row.before : "-",
                           row.after.isNotEmpty() ? row.after : "-", row.outcome, minutesAndSeconds (row.seconds) });
    return tableText (lines);
}

juce::String cutInMiddle (const juce::String& text, int width)
{
    if (text.length() <= width)
        return text;
    if (width <= 1)
        return text.substring (0, juce::jmax (0, width));
    const auto kept = width - 1, head = kept / 2;
    return text.substring (0, head) + juce::String::fromUTF8 ("\xe2\x80\xa6") + text.substring (text.length() - (kept - head));
}

juce::String benchTableForWidth (const std::vector<BenchRow>& rows, int columns)
{
    const auto room = juce::jmax (1, columns - 1);
    juce::StringArray lines;

    // The whole table where it fits; otherwise one short line per module.
    const auto table = juce::StringArray::fromLines (benchTableText (rows).trimEnd());
    auto widest = 0;
    for (const auto& line : table)
        widest = juce::jmax (widest, line.length());

    if (columns >= 60 && widest <= room)
    {
        lines = table;
    }
    else
    {
        for (const auto& row : rows)
        {
            juce::String state;
            if (row.percent >= 0)
                state << juce::String (row.percent).paddedLeft (' ', 3) << "% ";
            state << row.phase;
            if (row.secondsLeft >= 0.0)
                state << " " << minutesAndSeconds (row.secondsLeft);
            const auto port = cutInMiddle (printableText (row.port), juce::jlimit (8, 24, room - 2 - state.length()));
            lines.add (port + "  " + state);
        }
    }

    juce::String text;
    for (const auto& line : lines)
        text << line.substring (0, room).trimEnd() << "\n";
    return text;
}
