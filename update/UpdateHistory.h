#pragma once

// The update history: one line of JSON per event, appended by the window and
// by the command line. An update writes two lines with one id: a begin line
// (outcome "begun") when its writing starts, with everything known then, and
// an end line when it ends, completed, with a warning or interrupted. A
// verification writes a single line when it ends. A reader pairs an update's
// lines by their id; a begin line left without its end is an update that
// did not finish (the program was killed, the computer lost power), and the
// module may be half-written.
//
// Each line is an object with the fields of HistoryRecord under the same
// names (firmware and sound versions as objects of values, never the label
// texts the window shows), and "schema": 2. A line without "schema" comes
// from the first version of the history, one line per finished update with
// the versions as label text; it still reads, its fields mapped onto these
// (readHistoryFile). A reader ignores fields it does not know.
//
// Where it lives (defaultHistoryFile):
//   VELMORA_HISTORY_FILE, when set and not empty, names the file itself
//     (a relative name counts from the current folder; the tests and the demo
//     use it to keep their updates out of the user's history);
//   else $XDG_STATE_HOME/velmora-updater/history.jsonl when XDG_STATE_HOME is
//     an absolute path, else ~/.local/state/velmora-updater/history.jsonl;
//   on Windows %LOCALAPPDATA%\VelmoraUpdater\history.jsonl.
//
// Each line is written with one append of its whole line (on Windows also
// under a lock, for wine), so lines of updates that run at the same time
// never interleave. A reader skips (and counts) any line that is not a whole
// record, and tells a missing file (no updates yet) from one that cannot be
// read.
//
// How a session records an update:
//   HistoryRecord r;  r.id = makeHistoryId();  ... everything known at the start ...
//   r.outcome = HistoryOutcome::begun;  r.time = historyTimeNow();
//   appendHistoryRecord (file, r, error);          // the begin line
//   ... the update runs ...
//   r.outcome = HistoryOutcome::updated;  r.time = historyTimeNow();  ... after-values ...
//   appendHistoryRecord (file, r, error);          // the end line, same id

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What a record is of: an update (two lines) or a verification (one). */
enum class HistoryKind { update, verify };

/** How an update or a verification ended; begun is the begin line of an
    update, and, read back without its end line, an update that did not finish. */
enum class HistoryOutcome
{
    begun,          // the update's writing began; the end line follows when it ends
    updated,        // written and verified
    warning,        // a warning ended it (warningCode)
    interrupted,    // the program was interrupted (Ctrl-C, SIGTERM, SIGHUP)
    matches,        // verification: the flash holds the file
    differs         // verification: the flash differs from the file (firstDifference)
};

/** A firmware's values, as read from the module or the file: the build code
    as shown ("20231101") and a version text; empty when not known. */
struct HistoryFirmware
{
    juce::String build, version;

    bool operator== (const HistoryFirmware& o) const { return build == o.build && version == o.version; }
    bool operator!= (const HistoryFirmware& o) const { return ! (*this == o); }
};

/** The sound data's values: its version ("V2.1") and the sound ROM's name. */
struct HistorySound
{
    juce::String version, rom;

    bool operator== (const HistorySound& o) const { return version == o.version && rom == o.rom; }
    bool operator!= (const HistorySound& o) const { return ! (*this == o); }
};

struct HistoryRecord
{
    juce::String id;                // one per update (both its lines) or verification: makeHistoryId()
    HistoryKind kind = HistoryKind::update;
    juce::String program;           // "velmora-updater", "velmora-updater-cli", ...
    juce::String programVersion;    // the program's version, "4.15"
    juce::String inputPort, outputPort;
    juce::String identity;          // where the module's input port sat ("hw:1 usb 1-1.3 serial ABC123"); empty when not known
    juce::String model;
    HistoryFirmware firmwareBefore, firmwareAfter;
    HistorySound soundBefore, soundAfter;
    juce::String fileName;          // the firmware file's name, without its folder
    juce::int64 fileSize = 0;
    juce::String fileSha256;        // 64 lowercase hex digits
    HistoryOutcome outcome = HistoryOutcome::begun;
    int warningCode = 0;            // the warning that ended it (outcome warning); else 0
    bool flashTouched = false;      // erasing or writing had begun when it ended (never for a verification)
    double durationSeconds = 0.0;   // kept to the millisecond
    juce::String time;              // when the line was written (begin line: when the update began), UTC, ISO 8601
    std::optional<juce::int64> firstDifference;   // verification that differs: the first flash address that does, when known
    juce::String writerLock;        // begin line: the lock file its program holds while it runs (empty: none)

    /** False for an update whose begin line was read without its end line. */
    bool finished() const noexcept { return outcome != HistoryOutcome::begun; }

    bool operator== (const HistoryRecord& other) const;
    bool operator!= (const HistoryRecord& other) const { return ! (*this == other); }
};

/** The outcome's word in the history file: "begun", "updated", "warning",
    "interrupted", "matches", "differs". */
juce::String historyOutcomeName (HistoryOutcome outcome);

/** "update" or "verify". */
juce::String historyKindName (HistoryKind kind);

/** The outcome as a person reads it, in the words the run used: "updated
    and verified", "warning 27", "warning 42, may be half-written",
    "interrupted, may be half-written", "did not finish: may be half-written",
    "flash matches the file", "flash differs at 0x000493e1", ... */
juce::String historyOutcomeText (const HistoryRecord& record);

/** A new id for an update or a verification: the time (UTC, to the
    millisecond) and 64 random bits in hex, "20240501T101112.345Z-9f2c...". */
juce::String makeHistoryId();

/** The current time as a record's time: UTC, ISO 8601, to the millisecond,
    "2024-05-01T10:11:12.345Z". */
juce::String historyTimeNow();

/** The value of a version line as the window shows it: the text after a
    label the version lines start with ("Current Version: ", "Update
    Version: ", "Current Sound ROM: ", "Update Sound ROM: ", "Sound Dev
    Ver:", "Sound Ver:"), without a closing full stop, trimmed. A line
    without such a label is a value already: it is returned trimmed. */
juce::String historyValueOfLine (const juce::String& line);

/** The history file of this user (see the top of this header). */
juce::File defaultHistoryFile();

/** The record as a JSON object, as a line of the history file holds it
    ("schema": 2; control characters in its texts as blanks). */
juce::var historyRecordToJson (const HistoryRecord& record);

/** Appends the record as one line, making the folder when needed: an
    update's begin line when its outcome is begun, else the end line of the
    update or the verification with its id. False, with error set to what
    failed, when the folder cannot be made, the path exists but is not a
    regular file, or the line could not be written whole. */
bool appendHistoryRecord (const juce::File& history, const HistoryRecord& record, juce::String& error);

/** What reading the history file found. */
struct HistoryContents
{
    std::vector<HistoryRecord> records;   // oldest first
    int skippedLines = 0;                 // lines that are not a whole record
    juce::String unreadable;              // why a history that exists cannot be read; empty when it could be, or is missing
    juce::int64 bytesNotRead = 0;         // of a history larger than what is read: its older part, left unread
};

/** The records of the history file. A missing file holds none; a path that
    exists but cannot be read (a folder, not a regular file, no permission)
    says why in unreadable. Only the last 16 MiB of a larger file are read
    (bytesNotRead says how much came before them).
    Lines that are not a whole record are skipped and counted.

    An update's end line takes the place of its begin lines (the earlier
    lines with its id and the outcome begun), in the end line's place; a
    begin line left alone is a record that did not finish (finished() is
    false). A line with no id pairs with none.

    A line of the first version (no "schema") reads as an update that
    finished: its port "IN / OUT" split in two, its firmware label text
    ("Current Version: 20231101.") as the build when it holds a build code
    of 8 digits, else kept whole as the version text; its sound text
    ("V2.1 ...") as the version and the rest as the ROM; its outcome
    ("completed and verified", "warning N", "interrupted") as the word. It
    has no id, no program version, nothing after, and flashTouched only
    when it completed. */
HistoryContents readHistoryFile (const juce::File& history);

/** readHistoryFile's records, and when skippedLines is given, its count of
    skipped lines; empty for a history that cannot be read. */
std::vector<HistoryRecord> readHistory (const juce::File& history, int* skippedLines = nullptr);
