/*
 * Turns the rows of a bench run into text for the live table, the list and the summary. Each of
 * the three first becomes lines of cells with the heading in front, loses its IDENTITY column when
 * no row has one, and is then padded into columns by tableText(). Where the result is too wide,
 * the place moves under its row, and if that does not help either, a compact form without a
 * heading is used. Nothing is kept between calls, so the caller passes the terminal's width each
 * time.
 */
#include "cli/BenchTable.h"

#include "cli/PrintableText.h"

#include <algorithm>
#include <cmath>

// Two passes: the first finds each column's widest cell, the second pads to it. Both measure the
// printableText() form, since that is what is printed and its length may differ from the raw
// cell's. Lines may hold different numbers of cells.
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
            // The last cell of a line is not padded, so a long entry there widens its own line
            // only.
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

/** The table with its last column (where each module sits) on a line of its
    own under each row, indented; the heading without it. */
juce::String placeBelowRows (const std::vector<juce::StringArray>& lines)
{
    std::vector<juce::StringArray> rest;
    for (auto cells : lines)
    {
        cells.remove (cells.size() - 1);
        rest.push_back (cells);
    }
    const auto rows = juce::StringArray::fromLines (tableText (rest).trimEnd());
    juce::String text;
    for (int i = 0; i < rows.size() && i < (int) lines.size(); ++i)
    {
        // Row i of the text belongs to lines[i], as tableText() writes one line for each. Row 0 is
        // the heading, which gets no place under it.
        text << rows[i] << "\n";
        if (i > 0)
            text << "    " << printableText (lines[(size_t) i][lines[(size_t) i].size() - 1]) << "\n";
    }
    return text;
}

bool fitsIn (const juce::String& text, int columns)
{
    // One column stays free: at 80 columns a line of 79 characters fits and one of 80 does not.
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.length() > columns - 1)
            return false;
    return true;
}

/** The lines with the identity column taken out when no row has one. */
template <typename Row>
std::vector<juce::StringArray> withIdentityWhereKnown (std::vector<juce::StringArray> lines, const std::vector<Row>& rows,
                                                        int column)
{
    // The column is the index of IDENTITY in the lines as they are passed in, so it must follow
    // any change to a table's headings or to the order of its cells.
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
    // Rounded up, so time left reads 0:00 only when it is zero: 64.2 seconds gives 65, shown as
    // "1:05". Minutes are not split into hours, so 3600 seconds is "60:00".
    const auto s = (int) std::ceil (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

namespace
{
/** The live table's lines of cells, the heading first. */
std::vector<juce::StringArray> liveTableLines (const std::vector<BenchRow>& rows)
{
    std::vector<juce::StringArray> lines { { "PORT", "MODEL", "PHASE", "DONE", "LEFT", "IDENTITY" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model, row.phase,
                           row.percent >= 0 ? juce::String (row.percent) + "%" : juce::String(),
                           minutesAndSeconds (row.secondsLeft), orDash (row.identity) });
    return withIdentityWhereKnown (lines, rows, 5);
}
} // namespace

juce::String benchTableText (const std::vector<BenchRow>& rows)
{
    return tableText (liveTableLines (rows));
}

juce::String benchListText (const std::vector<BenchListRow>& rows, int columns)
{
    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "FIRMWARE", "SOUND", "IDENTITY", "" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model.isNotEmpty() ? row.model : "-", row.build.isNotEmpty() ? row.build : "-",
                           row.sound.isNotEmpty() ? row.sound : "-", orDash (row.identity),
                           row.notRead.isNotEmpty() ? "not read: " + row.notRead : "" });
    const auto whole = tableText (withIdentityWhereKnown (lines, rows, 4));
    if (columns <= 0 || fitsIn (whole, columns))
        return whole;

    // Too wide: the note goes before the place, which goes under its row.
    for (auto& cells : lines)
        cells.move (5, 4);
    return tableForWidth (withIdentityWhereKnown (lines, rows, 5), anyIdentity (rows), columns);
}

juce::String benchSummaryText (const std::vector<BenchSummaryRow>& rows, int columns)
{
    std::vector<juce::StringArray> lines { { "MODULE", "MODEL", "BEFORE", "AFTER", "OUTCOME", "TIME", "IDENTITY" } };
    for (const auto& row : rows)
        lines.push_back ({ row.port, row.model, row.before.isNotEmpty() ? row.before : "-",
                           row.after.isNotEmpty() ? row.after : "-", row.outcome, minutesAndSeconds (row.seconds),
                           orDash (row.identity) });
    return tableForWidth (withIdentityWhereKnown (lines, rows, 6), anyIdentity (rows), columns);
}

// Tries three layouts in turn, from the widest to the narrowest, and returns the first that fits;
// the last is used without a further check. placeLast must be false when the identity column has
// been taken out, or the last remaining column would be treated as the place.
juce::String tableForWidth (const std::vector<juce::StringArray>& lines, bool placeLast, int columns)
{
    const auto whole = tableText (lines);
    if (columns <= 0 || fitsIn (whole, columns))
        return whole;

    // At least 8, so that the room - 2 left after the indent is never below 6.
    const auto room = juce::jmax (8, columns - 1);
    if (placeLast)
        if (const auto placed = placeBelowRows (lines); fitsIn (placed, columns))
            return placed;

    juce::String text;
    // Starts at 1 to leave out the heading, whose columns no longer line up with anything here.
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const auto& cells = lines[i];
        text << cutInMiddle (printableText (cells[0]), room) << "\n";
        // The other cells two spaces apart, on as many indented lines as they take.
        juce::String line;
        for (int c = 1; c < cells.size() - (placeLast ? 1 : 0); ++c)
        {
            // An empty cell, such as the note of a module that was read, would otherwise leave a
            // gap of four spaces.
            if (cells[c].isEmpty())
                continue;
            const auto cell = cutInMiddle (printableText (cells[c]), room - 2);
            // At 40 columns room is 39, so the cells on an indented line may take 37: after 20
            // characters, a cell of 15 still fits (20 + 2 + 15) and one of 16 starts a new line.
            if (line.isNotEmpty() && line.length() + 2 + cell.length() > room - 2)
            {
                text << "  " << line << "\n";
                line = {};
            }
            line << (line.isEmpty() ? "" : "  ") << cell;
        }
        if (line.isNotEmpty())
            text << "  " << line << "\n";
        if (placeLast)
            text << "  " << cutInMiddle (printableText (cells[cells.size() - 1]), room - 2) << "\n";
    }
    return text;
}

juce::String wrappedWords (const juce::String& text, int columns, int indent)
{
    if (columns <= 0)
        return text + "\n";

    // The room is at least 8 more than the indent, so that later lines keep space for words on a
    // very narrow terminal. At 20 columns with an indent of 2 it is 19.
    const auto room = juce::jmax (indent + 8, columns - 1);
    juce::String wrapped, line;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
    {
        if (line.isNotEmpty() && line.length() + 1 + word.length() > room)
        {
            wrapped << line << "\n";
            line = juce::String::repeatedString (" ", indent);
        }
        // A line holding only its indent counts as empty, so its first word gets no extra space. A
        // word longer than the room is not cut; it stands on a line of its own.
        line << (line.trim().isEmpty() ? "" : " ") << word;
    }
    return wrapped + line + "\n";
}

juce::String benchTableForWidth (const std::vector<BenchRow>& rows, int columns)
{
    const auto room = juce::jmax (1, columns - 1);
    juce::StringArray lines;

    // The whole table where it fits, or with where each module sits below
    // its row (a stalled module's longer phase must not lose its heading and
    // its socket); otherwise one short line per module.
    const auto cells = liveTableLines (rows);
    const auto whole = tableText (cells);
    // With no place known there is nothing to move, so both layouts are the same.
    const auto placed = anyIdentity (rows) ? placeBelowRows (cells) : whole;

    if (columns >= 60 && (fitsIn (whole, columns) || fitsIn (placed, columns)))
    {
        lines = juce::StringArray::fromLines ((fitsIn (whole, columns) ? whole : placed).trimEnd());
    }
    else
    {
        for (const auto& row : rows)
        {
            juce::String state;
            // Padded to three digits, so 5, 37 and 100 per cent take the same width and the phase
            // does not shift as the figure grows.
            if (row.percent >= 0)
                state << juce::String (row.percent).paddedLeft (' ', 3) << "% ";
            state << row.phase;
            if (row.secondsLeft >= 0.0)
                state << " " << minutesAndSeconds (row.secondsLeft);
            // The port gets what the state leaves, between 8 and 24 characters. At 40 columns, "
            // 37% writing 0:12" takes 17 of the 39, and less the two spaces between them 20 remain
            // for the port.
            const auto port = cutInMiddle (printableText (row.port), juce::jlimit (8, 24, room - 2 - state.length()));
            lines.add (port + "  " + state);
        }
    }

    juce::String text;
    for (const auto& line : lines)
        text << line.substring (0, room).trimEnd() << "\n";
    return text;
}
