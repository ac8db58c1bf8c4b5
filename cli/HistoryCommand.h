#pragma once

#include "cli/CliOutput.h"
#include "update/UpdateHistory.h"

/** The records as a plain-text table, a header row then one row per record
    (control characters in a cell shown as printableText shows them); a line
    saying that none are recorded when there are none. */
juce::String formatHistoryTable (const std::vector<HistoryRecord>& records);

/** The history command: the table, or one JSON line per record. A history
    that exists but cannot be read is said so on standard error (and as an
    "unreadable" event) with status 1; a missing one holds no updates. */
int showHistory (const juce::File& history, CliOutput& output);
