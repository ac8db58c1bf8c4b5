#pragma once

// The update history: one line of JSON per update, appended when an update
// ends (completed or with a warning), by the window and by the command line.
// Each line is an object with the fields of HistoryRecord, under the same
// names; a reader ignores fields it does not know.
//
// Where it lives (defaultHistoryFile):
//   VELMORA_HISTORY_FILE, when set and not empty, names the file itself
//     (a relative name counts from the current folder; the tests and the demo
//     use it to keep their updates out of the user's history);
//   else $XDG_STATE_HOME/velmora-updater/history.jsonl when XDG_STATE_HOME is
//     an absolute path, else ~/.local/state/velmora-updater/history.jsonl;
//   on Windows %LOCALAPPDATA%\VelmoraUpdater\history.jsonl.
//
// Each record is written with one append of its whole line (on Windows also
// under a lock, for wine), so records of updates that end at the same time
// never interleave. A reader skips (and counts) any line that is not a whole
// record, and tells a missing file (no updates yet) from one that cannot be
// read.

#include <juce_core/juce_core.h>

#include <vector>

struct HistoryRecord
{
    juce::String time;              // when the update ended, UTC, ISO 8601
    juce::String program;           // "window", "cli", ...
    juce::String port;
    juce::String model;
    juce::String firmwareBefore;    // the module's firmware version and build, as shown
    juce::String soundBefore;
    juce::String fileName;          // the firmware file's name, without its folder
    juce::int64 fileSize = 0;
    juce::String fileSha256;        // 64 lowercase hex digits
    juce::String outcome;           // historyOutcomeText (warningCode)
    int warningCode = 0;            // 0: completed and verified
    double durationSeconds = 0.0;   // kept to the millisecond

    bool operator== (const HistoryRecord& other) const;
    bool operator!= (const HistoryRecord& other) const { return ! (*this == other); }
};

/** "completed and verified" for 0, else "warning <code>". */
juce::String historyOutcomeText (int warningCode);

/** The history file of this user (see the top of this header). */
juce::File defaultHistoryFile();

/** The record as a JSON object, with the field names of the history file. */
juce::var historyRecordToJson (const HistoryRecord& record);

/** Appends the record as one line, making the folder when needed. False, with
    error set to what failed, when the folder cannot be made, the path exists
    but is not a regular file, or the line could not be written whole. */
bool appendHistoryRecord (const juce::File& history, const HistoryRecord& record, juce::String& error);

/** What reading the history file found. */
struct HistoryContents
{
    std::vector<HistoryRecord> records;   // oldest first
    int skippedLines = 0;                 // lines that are not a whole record
    juce::String unreadable;              // why a history that exists cannot be read; empty when it could be, or is missing
};

/** The records of the history file. A missing file holds none; a path that
    exists but cannot be read (a folder, not a regular file, no permission)
    says why in unreadable. Only the last 16 MiB of a larger file are read.
    Lines that are not a whole record are skipped and counted. */
HistoryContents readHistoryFile (const juce::File& history);

/** readHistoryFile's records, and when skippedLines is given, its count of
    skipped lines; empty for a history that cannot be read. */
std::vector<HistoryRecord> readHistory (const juce::File& history, int* skippedLines = nullptr);
