/*
 * Keeps the update history as a file with one JSON record per line. appendHistoryRecord() adds a
 * line, and readHistoryFile() takes the end of the file apart again and feeds the records to
 * PairedRecords. There a begin line and a later end line with the same id come out as one record,
 * while a begin line without an end stays and is worded as unfinished. A line that does not parse
 * is counted and passed over, so it does not hide the others.
 */
#include "update/UpdateHistory.h"

#include "platform/LineFile.h"
#include "platform/UtcTime.h"
#include "update/HistoryRecordJson.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>

namespace
{
    // Only the end of a larger file is read: the latest updates are the ones
    // asked for, and a file grown without bound must not take the memory.
    constexpr std::uint64_t maxBytesRead = 16u << 20;

    /** The records read so far, and which of them are begin lines that an
        end line has taken the place of. */
    struct PairedRecords
    {
        // Refers to the caller's vector, which has to outlive this object.
        std::vector<HistoryRecord>& records;
        // Runs parallel to records: ended[i] belongs to records[i].
        std::vector<bool> ended;
        std::unordered_map<std::string, std::vector<std::size_t>> openBegins;   // by id: begin lines not yet ended

        /** Adds a record read: an end line ends the begin lines of its id
            before it. */
        void add (HistoryRecord record)
        {
            const auto id = record.id.toStdString();

            // Records without an id are never paired; otherwise unrelated updates would end each
            // other.
            if (! id.empty())
            {
                if (record.outcome == HistoryOutcome::begun)
                {
                    // records.size() is the index this record receives when it is pushed at the
                    // end of add().
                    openBegins[id].push_back (records.size());
                }
                else if (const auto open = openBegins.find (id); open != openBegins.end())
                {
                    // Marked rather than erased, since erasing would shift the indices held for
                    // other ids.
                    for (const auto index : open->second)
                        ended[index] = true;
                    openBegins.erase (open);
                }
            }

            ended.push_back (false);
            records.push_back (std::move (record));
        }

        /** Leaves out the begin lines that were ended. */
        void removeEnded()
        {
            // Closes the gaps in place and keeps the order: of records 0, 1 and 2 with 1 ended, 2
            // moves to 1 and the size becomes 2.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < records.size(); ++i)
                if (i >= ended.size() || ! ended[i])
                {
                    // Avoids moving a record onto itself, which could leave it empty.
                    if (kept != i)
                        records[kept] = std::move (records[i]);
                    ++kept;
                }
            records.resize (kept);
        }
    };
}

// The id and time count too, so two updates with the same result are still different records. A
// field added to HistoryRecord is ignored by the comparison until it is listed here.
bool HistoryRecord::operator== (const HistoryRecord& other) const
{
    return id == other.id && kind == other.kind && program == other.program && programVersion == other.programVersion
        && inputPort == other.inputPort && outputPort == other.outputPort && identity == other.identity
        && model == other.model
        && firmwareBefore == other.firmwareBefore && firmwareAfter == other.firmwareAfter
        && soundBefore == other.soundBefore && soundAfter == other.soundAfter
        && fileName == other.fileName && fileSize == other.fileSize && fileSha256 == other.fileSha256
        && outcome == other.outcome && warningCode == other.warningCode && flashTouched == other.flashTouched
        && durationSeconds == other.durationSeconds && time == other.time
        && firstDifference == other.firstDifference && writerLock == other.writerLock;
}

juce::String historyOutcomeName (HistoryOutcome outcome)
{
    switch (outcome)
    {
        case HistoryOutcome::begun:        return "begun";
        case HistoryOutcome::updated:      return "updated";
        case HistoryOutcome::warning:      return "warning";
        case HistoryOutcome::interrupted:  return "interrupted";
        case HistoryOutcome::matches:      return "matches";
        case HistoryOutcome::differs:      return "differs";
    }

    // Reached only by a value outside the enum, which gives an empty name.
    return {};
}

juce::String historyKindName (HistoryKind kind)
{
    return kind == HistoryKind::verify ? "verify" : "update";
}

juce::String historyOutcomeText (const HistoryRecord& record)
{
    switch (record.outcome)
    {
        case HistoryOutcome::begun:        return "did not finish: may be half-written";
        case HistoryOutcome::updated:      return "updated and verified";
        case HistoryOutcome::warning:
            // Code 12 reads "warning 12"; the half-written note follows only when the flash was
            // touched.
            return "warning " + juce::String (record.warningCode) + (record.flashTouched ? ", may be half-written" : "");
        case HistoryOutcome::interrupted:  return record.flashTouched ? "interrupted, may be half-written" : "interrupted";
        case HistoryOutcome::matches:      return "flash matches the file";
        case HistoryOutcome::differs:
            // A difference at 0x1f400 is shown as 0x0001f400; without a recorded position the text
            // names none.
            return record.firstDifference.has_value()
                       ? "flash differs at 0x" + juce::String::toHexString (*record.firstDifference).paddedLeft ('0', 8)
                       : juce::String ("flash differs");
    }

    return {};
}

juce::String historyTimeNow()
{
    return utcTimeNow();
}

juce::String makeHistoryId()
{
    // Stays 0 if the random device throws; the random part then rests on the JUCE generator below
    // alone.
    std::uint64_t bits = 0;
    try
    {
        std::random_device device;
        // Two draws fill the high and the low 32 bits.
        bits = ((std::uint64_t) device() << 32) ^ (std::uint64_t) device();
    }
    catch (const std::exception&)
    {
    }

    // Two programs starting in one millisecond still differ in these.
    bits ^= (std::uint64_t) juce::Random::getSystemRandom().nextInt64();

    // The padding keeps the random part at 16 digits even when its high bits are zero.
    return historyTimeNow().removeCharacters ("-:") + "-"
         + juce::String::toHexString ((juce::int64) bits).paddedLeft ('0', 16);
}

juce::String historyValueOfLine (const juce::String& line)
{
    static const char* const labels[] { "Current Version:", "Update Version:", "Current Sound ROM:",
                                        "Update Sound ROM:", "Sound Dev Ver:", "Sound Ver:" };
    auto text = line.trim();

    // "Current Version: 1.20." gives "1.20". Only the first matching label is removed, and a line
    // without a label keeps its final dot.
    for (const auto* label : labels)
    {
        if (text.startsWith (label))
        {
            text = text.substring ((int) std::strlen (label)).trim();
            if (text.endsWithChar ('.'))
                text = text.dropLastCharacters (1).trimEnd();
            break;
        }
    }

    return text;
}

juce::File defaultHistoryFile()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("VELMORA_HISTORY_FILE", {});
    // getChildFile() takes an absolute path as it is, so the variable may hold a full path or one
    // relative to the working directory.
    if (chosen.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (chosen);

   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
        .getChildFile ("VelmoraUpdater").getChildFile ("history.jsonl");
   #else
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    // An unset or relative XDG_STATE_HOME falls back to .local/state in the home directory.
    const auto stateFolder = juce::File::isAbsolutePath (stateHome)
                                 ? juce::File (stateHome)
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                       .getChildFile (".local").getChildFile ("state");
    return stateFolder.getChildFile ("velmora-updater").getChildFile ("history.jsonl");
   #endif
}

bool appendHistoryRecord (const juce::File& history, const HistoryRecord& record, juce::String& error)
{
    // Exceptions are turned into an error text and false, so a caller has one way of failing to
    // handle.
    try
    {
        if (history.getFullPathName().isEmpty())
        {
            error = "no history file is named";
            return false;
        }

        // A reader skips a line this long: it is refused here instead.
        const auto line = juce::JSON::toString (historyRecordToJson (record), true).toStdString();
        // Measured in UTF-8 bytes, not characters, and without the newline added below.
        if (line.size() > maxHistoryLineBytes)
        {
            error = "the record is too long for the history (" + juce::String ((juce::int64) line.size()) + " bytes)";
            return false;
        }

        // The JSON was made without line breaks, because the reader splits at each newline and
        // would see a broken record as several lines.
        return appendWholeLine (history, line + "\n", "the history file", error);
    }
    catch (const std::exception& e)
    {
        error = "cannot write the history file: " + juce::String (e.what());
        return false;
    }
}

HistoryContents readHistoryFile (const juce::File& history)
{
    HistoryContents contents;
    // Works directly on contents.records, so the records already added are still in the result
    // when an exception ends the loop.
    PairedRecords paired { contents.records, {}, {} };

    try
    {
        const auto tail = readFileTail (history, maxBytesRead);
        contents.unreadable = tail.unreadable;
        contents.bytesNotRead = (juce::int64) tail.bytesNotRead;
        const auto& text = tail.text;

        std::size_t start = 0;

        while (start < text.size())
        {
            // When the last line has no newline, end is the size of the text, and start = end + 1
            // then ends the loop.
            const auto lineEnd = std::find (text.begin() + (std::ptrdiff_t) start, text.end(), '\n');
            const auto end = (std::size_t) (lineEnd - text.begin());
            auto length = end - start;

            // Lets lines that end in CR LF parse like those that end in LF alone.
            if (length > 0 && text[start + length - 1] == '\r')
                --length;

            const auto* line = text.data() + start;
            const bool blank = std::all_of (line, line + length, [] (char c) { return c == ' ' || c == '\t'; });

            // Blank lines are passed over without counting as skipped.
            if (! blank)
            {
                HistoryRecord record;
                if (historyRecordFromLine (line, length, record))
                    paired.add (std::move (record));
                else
                    ++contents.skippedLines;
            }

            start = end + 1;
        }
    }
    catch (const std::exception&)
    {
        // Out of memory for the text or the records: what was read stays.
    }

    // The begin lines that were ended went into their end lines' places.
    paired.removeEnded();
    return contents;
}

std::vector<HistoryRecord> readHistory (const juce::File& history, int* skippedLines)
{
    auto contents = readHistoryFile (history);

    // Null means the caller does not want the count. The unreadable and bytesNotRead values are
    // dropped here, so a caller that must tell an unreadable file from an empty one needs
    // readHistoryFile().
    if (skippedLines != nullptr)
        *skippedLines = contents.skippedLines;

    // A member of a local object is not moved on return by itself; without std::move the whole
    // vector would be copied.
    return std::move (contents.records);
}
