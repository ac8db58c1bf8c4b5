#include "cli/BenchTable.h"

#include "cli/PrintableText.h"

#include <algorithm>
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
namespace
{
juce::String orDash (const juce::String& text)
{
    return text.isNotEmpty() ? text : juce::String ("-");
}

/** Where no module's place is known, the table has no column for it. */
template <typename Row>
bool anyIdentity (const std::vector<Row>& rows)
{
    return std::any_of (rows.begin(), rows.end(), [] (const Row& row) { return row.identity.isNotEmpty(); });
}

/** The lines with the identity column taken out when no row has one. */
template <typename Row>
std::vector<juce::StringArray> withIdentityWhereKnown (std::vector<juce::StringArray> lines, const std::vector<Row>& rows,
                                                        int column)
{
    if (! anyIdentity (rows))
        for (auto& cells : lines)
            cells.remove (column);
    return lines;
}
} // namespace

juce::String minutesAndSeconds (double seconds)
{
    if (seconds < 0.0)
        return {};
    const auto s = (int) std::ceil (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String benchTableText (const std::vector<BenchRow>& rows)
{
    std::vector<juce::StringArray> lines { { "PORT", "MODEL", "PHASE", "DONE", "LEFT", "IDENTITY" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model, row.phase,
                           row.percent >= 0 ? juce::String (row.percent) + "%" : juce::String(),
                           minutesAndSeconds (row.secondsLeft), orDash (row.identity) });
    return tableText (withIdentityWhereKnown (lines, rows, 5));
}

juce::String benchListText (const std::vector<BenchListRow>& rows)
{
    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "FIRMWARE", "SOUND", "IDENTITY", "" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model.isNotEmpty() ? row.model : "-", row.build.isNotEmpty() ? row.build : "-",
                           row.sound.isNotEmpty() ? row.sound : "-", orDash (row.identity),
                           row.notRead.isNotEmpty() ? "not read: " + row.notRead : "" });
    return tableText (withIdentityWhereKnown (lines, rows, 4));
}

juce::String benchSummaryText (const std::vector<BenchSummaryRow>& rows)
{
    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "BEFORE", "AFTER", "OUTCOME", "TIME", "IDENTITY" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model, row.before.isNotEmpty() ? row.before : "-",
                           row.after.isNotEmpty() ? row.after : "-", row.outcome, minutesAndSeconds (row.seconds),
                           orDash (row.identity) });
    return tableText (withIdentityWhereKnown (lines, rows, 6));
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
