#pragma once

#include "cli/BenchTable.h"
#include "cli/CliOutput.h"

#include <vector>

/** What the bench shows on standard error while it runs: its messages, the
    live table kept below them (on a terminal that takes cursor moves), and
    the plan's question while it waits for its answer.

    A message takes the table off the screen (it is drawn again below the
    message when next due); one that comes while the question waits goes on
    a line of its own, and the question is asked again under it.
*/
class BenchScreen
{
public:
    BenchScreen (CliOutput& output, bool liveTable);

    bool showsTable() const noexcept { return table; }

    /** A line for people, above the table and any question waiting. */
    void say (const juce::String& text);

    /** Something the table shows has changed: redrawn when next due. */
    void changed() noexcept { tableChanged = true; }
    /** Redrawn on a change (at most 4 times a second) and each second, for
        the seconds a silent module has waited. */
    bool tableDue (double nowMs) const;
    void drawTable (const std::vector<BenchRow>& rows, double nowMs);
    /** Takes the table off the screen, to be drawn again below what follows. */
    void endTable();

    /** The question, left waiting for its answer; answered() once it has one. */
    void ask (const juce::String& question);
    void answered();

private:
    CliOutput& output;
    const bool table;
    int tableLines = 0;
    bool tableChanged = true;
    double lastDrawMs = 0.0;
    juce::String question;   // waiting for its answer
};
