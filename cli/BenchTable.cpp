#include "cli/BenchTable.h"

#include "cli/PrintableText.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Lines of cells, each column as wide as its widest cell, two spaces apart. */
juce::String columns (const std::vector<juce::StringArray>& lines)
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

/** The lines with the identity column (second) taken out when no row has one. */
template <typename Row>
std::vector<juce::StringArray> withIdentityWhereKnown (std::vector<juce::StringArray> lines, const std::vector<Row>& rows)
{
    if (! anyIdentity (rows))
        for (auto& cells : lines)
            cells.remove (1);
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
    std::vector<juce::StringArray> lines { { "PORT", "IDENTITY", "MODEL", "PHASE", "DONE", "LEFT" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, orDash (row.identity), row.model, row.phase,
                           row.percent >= 0 ? juce::String (row.percent) + "%" : juce::String(),
                           minutesAndSeconds (row.secondsLeft) });
    return columns (withIdentityWhereKnown (lines, rows));
}

juce::String benchListText (const std::vector<BenchListRow>& rows)
{
    std::vector<juce::StringArray> lines { { "MODULE", "IDENTITY", "MODEL", "FIRMWARE", "SOUND", "" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, orDash (row.identity), row.model.isNotEmpty() ? row.model : "-", row.build.isNotEmpty() ? row.build : "-",
                           row.sound.isNotEmpty() ? row.sound : "-", row.notRead.isNotEmpty() ? "not read: " + row.notRead : "" });
    return columns (withIdentityWhereKnown (lines, rows));
}

juce::String benchSummaryText (const std::vector<BenchSummaryRow>& rows)
{
    std::vector<juce::StringArray> lines { { "MODULE", "IDENTITY", "MODEL", "BEFORE", "AFTER", "OUTCOME", "TIME" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, orDash (row.identity), row.model, row.before.isNotEmpty() ? row.before : "-",
                           row.after.isNotEmpty() ? row.after : "-", row.outcome, minutesAndSeconds (row.seconds) });
    return columns (withIdentityWhereKnown (lines, rows));
}
