#pragma once

#include "cli/CliOutput.h"
#include "update/UpdateHistory.h"

#include <optional>

/** Which records the history command shows: those that match every part
    given (an empty text, a last of 0 and no date match all). */
struct HistoryFilter
{
    juce::String port;                  // contained in the input or the output port's name, in any case, or
                                        // the module's card, USB path or serial, whole
    juce::String model;                 // the model, ignoring case and blanks
    std::optional<juce::Time> since;    // at or after this time; a record whose time cannot be read is left out
    int last = 0;                       // of those, only the last N
};

/** The records that pass the filter, oldest first. */
std::vector<HistoryRecord> filterHistory (const std::vector<HistoryRecord>& records, const HistoryFilter& filter);

/** An update whose begin line was read without its end that is still
    running: the program that wrote it holds the lock it named. */
bool isUpdateRunning (const HistoryRecord& record);

/** A record's time (UTC, ISO 8601) in local time as "2024-05-01 12:11:12";
    a time that cannot be read is shown as it is. */
juce::String localHistoryTime (const juce::String& time);

/** The widest the history command's table is drawn on a terminal: 100 columns.
    Written to a pipe or a file it stays whole, as --json does. */
constexpr int historyTableWidth = 100;

/** The records as a plain-text table, a header row then one row per record
    (control characters in a cell shown as printableText shows them), with
    the time in local time and the outcome in words, an update that did not
    finish as "did not finish: may be half-written"; a line saying that none
    are recorded (or none match, when the history held some) when there are none.

    With a maxWidth, a table wider than that shows each record on two lines:
    time, kind, port, model and firmware; then, indented, file, size,
    outcome and duration (the program is left out: --json has it). A line
    still too wide has its widest columns narrowed, a cell too long for its
    column keeping its start and its end, cut in the middle with "…". */
juce::String formatHistoryTable (const std::vector<HistoryRecord>& records, bool historyEmpty = true, int maxWidth = 0);

/** The record as the JSON line the history command prints: the history
    file's fields, and "finished". */
juce::var historyRecordToOutputJson (const HistoryRecord& record);

/** The history command: the table, or one JSON line per record. A history
    that exists but cannot be read is said so on standard error (and as an
    "unreadable" event) with status 1; a missing one holds no updates. The
    table is drawn at most tableWidth columns wide (0: whole). */
int showHistory (const juce::File& history, CliOutput& output, const HistoryFilter& filter = {}, int tableWidth = 0);
