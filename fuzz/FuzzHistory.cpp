#include "update/UpdateHistory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Feeds the history reader arbitrary file contents: lines of any length
// (past the 64 KiB a record may take), cut JSON, any bytes.
//
// The first byte chooses the file's shape. Mostly the rest is the whole
// file. When its low seven bits are all set (rarely: such a file takes a
// hundred times as long to read), the file is longer than the 16 MiB the
// reader keeps: the rest lies between two holes (a run of NULs, written as
// nothing) and is followed by a line end, placed so that the kept part
// starts within 128 bytes of the rest's start (the second byte says where),
// with or without a line end just before the rest (bit 7).
//
// Checked, whatever the file holds: it reads as a history (a regular file is
// never unreadable); records and skipped lines are no more than its lines;
// every record has a size, a first difference and a duration of 0 or more
// (the duration in whole milliseconds) and strings of Unicode characters; no
// record that did not finish is followed by the end of its id; each record,
// appended to another history, reads back as it was (its control characters
// as blanks, as the writer keeps them), unless its line would be too long to
// be read, which the writer refuses. After the hole, the records are the
// ones of the rest alone, but for the first at most.

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

constexpr std::uint64_t keptBytes = 16u << 20;   // what the reader keeps of a longer file

struct Files
{
    Files()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("velmora-fuzz-history-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
    }

    ~Files() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** Writes the data after a hole of the given length and, with a hole after
    it too, a line end between them; the file is as long as asked. */
void write (const juce::File& file, std::uint64_t holeBefore, bool lineEndBeforeData, const std::uint8_t* data,
            std::size_t size, std::uint64_t fileSize)
{
    const auto path = file.getFullPathName().toStdString();
    if (auto* out = std::fopen (path.c_str(), "wb"))
    {
        if (holeBefore > 0 && lineEndBeforeData && std::fseek (out, (long) holeBefore - 1, SEEK_SET) == 0)
            std::fputc ('\n', out);
        if (size > 0 && std::fseek (out, (long) holeBefore, SEEK_SET) == 0)
            std::fwrite (data, 1, size, out);
        if (fileSize > holeBefore + size && std::fseek (out, (long) (holeBefore + size), SEEK_SET) == 0)
            std::fputc ('\n', out);
        std::fclose (out);
        std::filesystem::resize_file (path, fileSize);
    }
}

bool isUnicodeText (const juce::String& text)
{
    for (auto c : text)
        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return false;
    return true;
}

juce::String asWritten (const juce::String& text)
{
    juce::String kept;
    for (auto c : text)
        kept += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;
    return kept;
}

/** Every text of a record. */
template <typename Record, typename Visit>
void forEachText (Record& r, Visit visit)
{
    for (auto* s : { &r.id, &r.program, &r.programVersion, &r.inputPort, &r.outputPort, &r.identity, &r.model,
                     &r.firmwareBefore.build, &r.firmwareBefore.version, &r.firmwareAfter.build, &r.firmwareAfter.version,
                     &r.soundBefore.version, &r.soundBefore.rom, &r.soundAfter.version, &r.soundAfter.rom,
                     &r.fileName, &r.fileSha256, &r.time })
        visit (*s);
}

HistoryRecord asWritten (HistoryRecord r)
{
    forEachText (r, [] (juce::String& s) { s = asWritten (s); });
    return r;
}

void checkRecords (const HistoryContents& contents, std::size_t lines)
{
    check (contents.unreadable.isEmpty());
    check (contents.skippedLines >= 0 && contents.records.size() + (std::size_t) contents.skippedLines <= lines);

    for (const auto& r : contents.records)
    {
        check (r.fileSize >= 0);
        check (! r.firstDifference.has_value() || *r.firstDifference >= 0);
        check (std::isfinite (r.durationSeconds) && r.durationSeconds >= 0.0);
        check (r.durationSeconds == std::round (r.durationSeconds * 1000.0) / 1000.0);
        forEachText (r, [] (const juce::String& s) { check (isUnicodeText (s)); });
    }

    // An update's end line has taken the place of its begin lines: none of
    // these is followed by a record that ended with its id.
    for (std::size_t i = 0; i < contents.records.size(); ++i)
        if (! contents.records[i].finished() && contents.records[i].id.isNotEmpty())
            for (std::size_t j = i + 1; j < contents.records.size(); ++j)
                check (contents.records[j].id != contents.records[i].id || ! contents.records[j].finished());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const Files files;
    if (size < 2 || size - 2 > keptBytes / 2)
        return 0;

    const auto longFile = (data[0] & 0x7f) == 0x7f;
    const auto lineEndBeforeData = (data[0] & 0x80) != 0;
    const auto* rest = data + 2;
    const auto restSize = size - 2;
    const auto history = files.file ("history.jsonl");

    // Long: the kept part starts at holeBefore + data[1] - 128.
    constexpr std::uint64_t holeBefore = 256;
    const auto fileSize = longFile ? holeBefore + data[1] - 128 + keptBytes : restSize;
    write (history, longFile ? holeBefore : 0, lineEndBeforeData, rest, restSize, fileSize);
    const auto contents = readHistoryFile (history);

    std::size_t lines = 1;
    for (std::size_t i = 0; i < restSize; ++i)
        lines += rest[i] == '\n' ? 1 : 0;
    checkRecords (contents, lines + (longFile ? 2 : 0));

    if (longFile)
    {
        // The part kept starts in the hole before the rest, or in its first line.
        write (history, 0, false, rest, restSize, restSize);
        const auto alone = readHistoryFile (history).records;
        check (contents.records.size() <= alone.size() && contents.records.size() + 1 >= alone.size());
        for (std::size_t i = 0; i < contents.records.size(); ++i)
            check (contents.records[i] == alone[i + alone.size() - contents.records.size()]);
    }

    // Every record is written back whole and read back as it was written;
    // one whose line would be longer than a reader takes (the first
    // version's, of a size near the limit, grows by the new fields) is
    // refused, and written nowhere.
    const auto copy = files.file ("copy.jsonl");
    copy.deleteFile();
    std::vector<HistoryRecord> written;
    for (const auto& r : contents.records)
    {
        juce::String error;
        const auto line = juce::JSON::toString (historyRecordToJson (r), true);
        const auto fits = line.getNumBytesAsUTF8() <= (64u << 10);
        check (appendHistoryRecord (copy, r, error) == fits);
        if (fits)
            written.push_back (asWritten (r));
    }
    const auto again = readHistoryFile (copy);
    check (again.skippedLines == 0 && again.records == written);

    return 0;
}
