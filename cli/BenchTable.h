#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One module's row in the live table of a bench run. */
struct BenchRow
{
    juce::String port, model, phase;
    int percent = -1;            // -1: no per cent to show
    double secondsLeft = -1.0;   // -1: unknown
    juce::String identity;       // where its port sits (identityText); empty: not known
};

/** One module's line in the summary at the end of a bench run. */
struct BenchSummaryRow
{
    juce::String port, model, before, after, outcome;
    double seconds = 0.0;
    juce::String identity;
};

/** A module of a list of several: what its readout found, or why there is none. */
struct BenchListRow
{
    juce::String port, model, build, sound, notRead;
    juce::String identity;
};

/** The summary of a list of several modules: one line each, in the order
    given; fitted to a terminal of that width as the other tables are (where
    each module sits goes under its row, then its note), whole for 0. */
juce::String benchListText (const std::vector<BenchListRow>& rows, int columns = 0);

/** The live table: a heading and one line per module, columns fitted to the
    longest entry, lines ending in '\n'; a cell's control characters (a port
    name may hold any) shown as printableText shows them. In each of these
    tables the IDENTITY column (the last, or the list's last before why a
    module was not read) is there when some module's identity is known. */
juce::String benchTableText (const std::vector<BenchRow>& rows);

/** The summary: module, model, build before and after, outcome, duration,
    where it sits; fitted to a terminal of that width (tableForWidth; 0: whole). */
juce::String benchSummaryText (const std::vector<BenchSummaryRow>& rows, int columns = 0);

/** Lines of cells, each column as wide as its widest cell, two spaces apart,
    lines ending in '\n'; control characters shown as printableText shows them. */
juce::String tableText (const std::vector<juce::StringArray>& lines);

/** The table (lines of cells, the heading first) as a terminal of that
    width shows it without wrapping a word: whole where it fits in one column
    less than the width, or no width is given (0); else, when its last column
    says where each module sits (placeLast), that column on a line of its own
    under each row, indented; else each row's first cell on a line and the
    others on the next, indented, with no heading, cut in the middle where
    still too long. Lines end in '\n'. */
juce::String tableForWidth (const std::vector<juce::StringArray>& lines, bool placeLast, int columns);

/** The text with its lines broken between words to fit a terminal of that
    width (0: one line), the lines after the first indented. Ends in '\n'. */
juce::String wrappedWords (const juce::String& text, int columns, int indent);

/** "1:05" for 65 seconds; empty for a negative time. */
juce::String minutesAndSeconds (double seconds);

/** The live table as a terminal of the given width shows it without a wrap
    (which would leave copies behind when it is redrawn), each line at most
    one column less than the width: the table where it fits in 60 columns or
    more; otherwise one short line per module ("QM42…1 #2   37% writing 0:12"),
    with no heading. */
juce::String benchTableForWidth (const std::vector<BenchRow>& rows, int columns);
