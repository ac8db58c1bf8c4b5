#include "update/UpdateHistory.h"

#include "update/FileBytes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    // Only the end of a larger file is read: the latest updates are the ones
    // asked for, and a file grown without bound must not take the memory.
    constexpr std::uint64_t maxBytesRead = 16u << 20;

    // A record is a few hundred bytes; anything much longer is not one of ours.
    constexpr std::size_t maxLineBytes = 64u << 10;

    // A record is an object whose versions are objects of their own; deeper
    // nesting is refused before parsing, since the parser recurses once per level.
    constexpr int maxNesting = 4;

    constexpr int currentSchema = 2;

    namespace field
    {
        const juce::Identifier schema ("schema"), id ("id"), kind ("kind"), time ("time"),
            program ("program"), programVersion ("programVersion"),
            inputPort ("inputPort"), outputPort ("outputPort"), identity ("identity"), model ("model"),
            firmwareBefore ("firmwareBefore"), firmwareAfter ("firmwareAfter"),
            soundBefore ("soundBefore"), soundAfter ("soundAfter"),
            build ("build"), version ("version"), rom ("rom"),
            fileName ("fileName"), fileSize ("fileSize"), fileSha256 ("fileSha256"), outcome ("outcome"),
            warningCode ("warningCode"), flashTouched ("flashTouched"), durationSeconds ("durationSeconds"),
            firstDifference ("firstDifference"), writerLock ("writerLock");

        // The first version's only: "IN / OUT".
        const juce::Identifier port ("port");
    }

    constexpr HistoryOutcome allOutcomes[] { HistoryOutcome::begun, HistoryOutcome::updated, HistoryOutcome::warning,
                                             HistoryOutcome::interrupted, HistoryOutcome::matches, HistoryOutcome::differs };

    /** Control characters become spaces: a record stays one line of plain
        JSON, and a table row stays one row. */
    juce::String withoutControlCharacters (const juce::String& text)
    {
        juce::String clean;
        clean.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto c : text)
            clean += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;

        return clean;
    }

    /** Durations are kept to the millisecond, on writing and on reading, so
        that a record reads back as it was written even where the number is
        not parsed back to its last bit. */
    double cleanDuration (double seconds)
    {
        return std::isfinite (seconds) && seconds > 0.0 ? std::round (seconds * 1000.0) / 1000.0 : 0.0;
    }

    bool isSurrogate (juce::juce_wchar c)      { return c >= 0xd800 && c <= 0xdfff; }
    bool isHighSurrogate (juce::juce_wchar c)  { return c >= 0xd800 && c <= 0xdbff; }
    bool isLowSurrogate (juce::juce_wchar c)   { return c >= 0xdc00 && c <= 0xdfff; }

    /** JSON writes a character beyond the 16-bit range as a pair of \u
        escapes, and JUCE's parser hands each half back as a character of its
        own: the pairs are joined here, and a half without its partner
        becomes U+FFFD. */
    juce::String joinSurrogatePairs (const juce::String& text)
    {
        std::vector<juce::juce_wchar> chars;
        bool anySurrogate = false;

        for (auto c : text)
        {
            chars.push_back (c);
            anySurrogate = anySurrogate || isSurrogate (c);
        }

        if (! anySurrogate)
            return text;

        std::vector<juce::juce_wchar> joined;
        for (std::size_t i = 0; i < chars.size(); ++i)
        {
            const auto c = chars[i];

            if (isHighSurrogate (c) && i + 1 < chars.size() && isLowSurrogate (chars[i + 1]))
                joined.push_back (0x10000 + ((c - 0xd800) << 10) + (chars[++i] - 0xdc00));
            else
                joined.push_back (isSurrogate (c) ? 0xfffd : c);
        }

        joined.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (joined.data()));
    }

    bool nestsDeeperThan (const char* text, std::size_t size, int limit)
    {
        int depth = 0;
        bool inString = false, escaped = false;

        for (std::size_t i = 0; i < size; ++i)
        {
            const auto c = text[i];

            if (inString)
            {
                if (escaped)          escaped = false;
                else if (c == '\\')   escaped = true;
                else if (c == '"')    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > limit)
                    return true;
            }
            else if (c == '}' || c == ']')
            {
                --depth;
            }
        }

        return false;
    }

    //==============================================================================
    // Taking a field: false when it is there but not what it must be, or
    // missing where it must be there.

    bool takeString (const juce::DynamicObject& object, const juce::Identifier& name, juce::String& out)
    {
        const auto& value = object.getProperty (name);
        if (! value.isString())
            return false;

        out = joinSurrogatePairs (value.toString());
        return true;
    }

    bool takeOptionalString (const juce::DynamicObject& object, const juce::Identifier& name, juce::String& out)
    {
        return ! object.hasProperty (name) || object.getProperty (name).isVoid() || takeString (object, name, out);
    }

    bool takeWholeNumber (const juce::DynamicObject& object, const juce::Identifier& name, juce::int64& out)
    {
        const auto& value = object.getProperty (name);
        if (! (value.isInt() || value.isInt64()))
            return false;

        out = static_cast<juce::int64> (value);
        return true;
    }

    bool takeSize (const juce::DynamicObject& object, const juce::Identifier& name, juce::int64& out)
    {
        return takeWholeNumber (object, name, out) && out >= 0;
    }

    bool takeInt (const juce::DynamicObject& object, const juce::Identifier& name, int& out)
    {
        juce::int64 value = 0;
        if (! takeWholeNumber (object, name, value)
            || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return false;

        out = (int) value;
        return true;
    }

    bool takeDuration (const juce::DynamicObject& object, const juce::Identifier& name, double& out)
    {
        const auto& value = object.getProperty (name);
        if (! (value.isDouble() || value.isInt() || value.isInt64()))
            return false;

        const auto seconds = static_cast<double> (value);
        out = cleanDuration (seconds);
        return std::isfinite (seconds) && seconds >= 0.0;
    }

    /** An object of strings ({"build": ..., "version": ...}); missing or
        null is no value. */
    bool takeValues (const juce::DynamicObject& object, const juce::Identifier& name,
                     const juce::Identifier& first, juce::String& firstOut,
                     const juce::Identifier& second, juce::String& secondOut)
    {
        const auto& value = object.getProperty (name);
        if (! object.hasProperty (name) || value.isVoid())
            return true;

        const auto* values = value.getDynamicObject();
        return values != nullptr && takeOptionalString (*values, first, firstOut)
            && takeOptionalString (*values, second, secondOut);
    }

    bool takeFirmware (const juce::DynamicObject& object, const juce::Identifier& name, HistoryFirmware& out)
    {
        return takeValues (object, name, field::build, out.build, field::version, out.version);
    }

    bool takeSound (const juce::DynamicObject& object, const juce::Identifier& name, HistorySound& out)
    {
        return takeValues (object, name, field::version, out.version, field::rom, out.rom);
    }

    //==============================================================================
    /** A line of the current version: schema, id, kind, outcome and time must
        be there; every other field may be missing (it keeps its default), but
        one that is there must be of its type and range. */
    bool recordOfSchema2 (const juce::DynamicObject& object, HistoryRecord& record)
    {
        juce::String kind, outcome;
        if (! takeString (object, field::id, record.id)
            || ! takeString (object, field::kind, kind)
            || ! takeString (object, field::outcome, outcome)
            || ! takeString (object, field::time, record.time))
            return false;

        if (kind == historyKindName (HistoryKind::update))       record.kind = HistoryKind::update;
        else if (kind == historyKindName (HistoryKind::verify))  record.kind = HistoryKind::verify;
        else return false;

        const auto word = std::find_if (std::begin (allOutcomes), std::end (allOutcomes),
                                        [&outcome] (HistoryOutcome o) { return historyOutcomeName (o) == outcome; });
        if (word == std::end (allOutcomes))
            return false;
        record.outcome = *word;

        const auto& touched = object.getProperty (field::flashTouched);
        const auto& difference = object.getProperty (field::firstDifference);
        juce::int64 address = 0;

        if (! (takeOptionalString (object, field::program, record.program)
               && takeOptionalString (object, field::programVersion, record.programVersion)
               && takeOptionalString (object, field::inputPort, record.inputPort)
               && takeOptionalString (object, field::outputPort, record.outputPort)
               && takeOptionalString (object, field::identity, record.identity)
               && takeOptionalString (object, field::writerLock, record.writerLock)
               && takeOptionalString (object, field::model, record.model)
               && takeFirmware (object, field::firmwareBefore, record.firmwareBefore)
               && takeFirmware (object, field::firmwareAfter, record.firmwareAfter)
               && takeSound (object, field::soundBefore, record.soundBefore)
               && takeSound (object, field::soundAfter, record.soundAfter)
               && takeOptionalString (object, field::fileName, record.fileName)
               && (! object.hasProperty (field::fileSize) || takeSize (object, field::fileSize, record.fileSize))
               && takeOptionalString (object, field::fileSha256, record.fileSha256)
               && (! object.hasProperty (field::warningCode) || takeInt (object, field::warningCode, record.warningCode))
               && (! object.hasProperty (field::flashTouched) || touched.isBool())
               && (! object.hasProperty (field::durationSeconds) || takeDuration (object, field::durationSeconds, record.durationSeconds))
               && (! object.hasProperty (field::firstDifference) || difference.isVoid()
                   || takeSize (object, field::firstDifference, address))))
            return false;

        record.flashTouched = touched.isBool() && (bool) touched;
        if (object.hasProperty (field::firstDifference) && ! difference.isVoid())
            record.firstDifference = address;
        return true;
    }

    bool isDigits (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    /** The first version's firmware text, the window's line (with its value
        in front when there was one): a build code of 8 digits is the build,
        anything else is kept whole as the version text. */
    HistoryFirmware firmwareOfSchema1 (const juce::String& text)
    {
        const auto value = historyValueOfLine (text);
        if (value.length() == 8 && isDigits (value))
            return { value, {} };
        return { {}, text.trim() };
    }

    /** The first version's sound text: "V2.1" then the ROM's name, when
        there was one. */
    HistorySound soundOfSchema1 (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto first = trimmed.upToFirstOccurrenceOf (" ", false, false);
        const auto numbers = first.substring (1);
        const bool isVersion = first.startsWithChar ('V') && numbers.containsChar ('.')
                            && isDigits (numbers.upToFirstOccurrenceOf (".", false, false))
                            && isDigits (numbers.fromFirstOccurrenceOf (".", false, false));

        if (isVersion)
            return { first, trimmed.fromFirstOccurrenceOf (" ", false, false).trim() };
        return { trimmed, {} };
    }

    /** A line of the first version: one per finished update, every field
        there and of its type. */
    bool recordOfSchema1 (const juce::DynamicObject& object, HistoryRecord& record)
    {
        juce::String port, firmware, sound, outcome;
        juce::int64 warningCode = 0;

        const bool whole = takeString (object, field::time, record.time)
                        && takeString (object, field::program, record.program)
                        && takeString (object, field::port, port)
                        && takeString (object, field::model, record.model)
                        && takeString (object, field::firmwareBefore, firmware)
                        && takeString (object, field::soundBefore, sound)
                        && takeString (object, field::fileName, record.fileName)
                        && takeSize (object, field::fileSize, record.fileSize)
                        && takeString (object, field::fileSha256, record.fileSha256)
                        && takeString (object, field::outcome, outcome)
                        && takeWholeNumber (object, field::warningCode, warningCode)
                        && takeDuration (object, field::durationSeconds, record.durationSeconds);

        if (! whole || warningCode < std::numeric_limits<int>::min() || warningCode > std::numeric_limits<int>::max())
            return false;

        // The session wrote "IN / OUT"; another writer may have written one name.
        record.inputPort = port.contains (" / ") ? port.upToFirstOccurrenceOf (" / ", false, false) : port;
        record.outputPort = port.contains (" / ") ? port.fromFirstOccurrenceOf (" / ", false, false) : juce::String();
        record.firmwareBefore = firmwareOfSchema1 (firmware);
        record.soundBefore = soundOfSchema1 (sound);

        // Its words were "completed and verified", "warning N" and
        // "interrupted" (with the code -1).
        if (outcome.startsWith ("interrupted") || warningCode == -1)
            record.outcome = HistoryOutcome::interrupted;
        else if (warningCode == 0)
            record.outcome = HistoryOutcome::updated;
        else
            record.outcome = HistoryOutcome::warning;

        record.warningCode = record.outcome == HistoryOutcome::warning ? (int) warningCode : 0;
        record.flashTouched = record.outcome == HistoryOutcome::updated;
        record.kind = HistoryKind::update;
        return true;
    }

    bool recordFromLine (const char* text, std::size_t size, HistoryRecord& record)
    {
        if (size > maxLineBytes
            || ! juce::CharPointer_UTF8::isValidString (text, (int) size)
            || nestsDeeperThan (text, size, maxNesting))
            return false;

        juce::var parsed;
        if (juce::JSON::parse (juce::String::fromUTF8 (text, (int) size), parsed).failed())
            return false;

        const auto* object = parsed.getDynamicObject();
        if (object == nullptr)
            return false;

        if (! object->hasProperty (field::schema))
            return recordOfSchema1 (*object, record);

        // A later schema keeps the fields of this one; what it adds is ignored.
        juce::int64 schema = 0;
        if (! takeWholeNumber (*object, field::schema, schema) || schema < 1)
            return false;

        return schema == 1 ? recordOfSchema1 (*object, record) : recordOfSchema2 (*object, record);
    }

    /** The records read so far, and which of them are begin lines that an
        end line has taken the place of. */
    struct PairedRecords
    {
        std::vector<HistoryRecord>& records;
        std::vector<bool> ended;
        std::unordered_map<std::string, std::vector<std::size_t>> openBegins;   // by id: begin lines not yet ended

        /** Adds a record read: an end line ends the begin lines of its id
            before it. */
        void add (HistoryRecord record)
        {
            const auto id = record.id.toStdString();

            if (! id.empty())
            {
                if (record.outcome == HistoryOutcome::begun)
                {
                    openBegins[id].push_back (records.size());
                }
                else if (const auto open = openBegins.find (id); open != openBegins.end())
                {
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
            std::size_t kept = 0;
            for (std::size_t i = 0; i < records.size(); ++i)
                if (i >= ended.size() || ! ended[i])
                {
                    if (kept != i)
                        records[kept] = std::move (records[i]);
                    ++kept;
                }
            records.resize (kept);
        }
    };

    juce::String notRegularFile (const juce::File& history)
    {
        return "the history file " + history.getFullPathName() + " is not a regular file";
    }

    /** Why a history file that was not opened cannot be read; empty when
        there is none, which is no fault: no update was recorded yet. */
    juce::String whyUnreadable (const juce::File& history)
    {
        std::error_code error;
        const auto status = std::filesystem::status (std::filesystem::u8path (history.getFullPathName().toStdString()), error);

        if (status.type() == std::filesystem::file_type::not_found || history.getFullPathName().isEmpty())
            return {};
        if (error)
            return error.message();
        if (status.type() == std::filesystem::file_type::directory)
            return "it is a folder";
        if (status.type() != std::filesystem::file_type::regular)
            return "it is not a regular file";

        // A regular file that did not open: the system says why.
        juce::FileInputStream probe (history);
        const auto why = probe.getStatus().getErrorMessage();
        return why.isNotEmpty() ? why : juce::String ("it cannot be opened");
    }

    /** True when the file ends in something other than a newline: a line cut
        short by an earlier writer (a full disk, a crash), which the next
        record must not be glued to. */
    bool endsInsideALine (const juce::File& history, std::uint64_t size)
    {
        if (size == 0)
            return false;

        FileBytes file (history.getFullPathName().toStdString());
        std::uint8_t last = '\n';
        return file.readAt (size - 1, &last, 1) == 1 && last != '\n';
    }

   #if defined (_WIN32)
    juce::String systemErrorText (DWORD code)
    {
        return "system error " + juce::String ((juce::int64) code);
    }

    bool appendLine (const juce::File& history, const std::string& line, juce::String& error)
    {
        // Append-only (no FILE_WRITE_DATA): every write goes to the end.
        // FILE_READ_DATA is there for the lock below.
        const auto handle = CreateFileW (history.getFullPathName().toWideCharPointer(), FILE_APPEND_DATA | FILE_READ_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            const auto code = GetLastError();
            error = history.exists() && ! history.existsAsFile()
                        ? notRegularFile (history)
                        : "cannot open the history file " + history.getFullPathName() + ": " + systemErrorText (code);
            return false;
        }

        if (GetFileType (handle) != FILE_TYPE_DISK)
        {
            CloseHandle (handle);
            error = notRegularFile (history);
            return false;
        }

        // Appenders take turns on a byte far past any end the file will have:
        // wine's appends through two handles can land on the same offset, and
        // the end is checked for a cut line before writing.
        OVERLAPPED turn {};
        turn.Offset = 0xffffffff;
        turn.OffsetHigh = 0x7fffffff;
        LARGE_INTEGER size {};

        if (! LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) || ! GetFileSizeEx (handle, &size))
        {
            error = "cannot lock the history file " + history.getFullPathName() + ": " + systemErrorText (GetLastError());
            CloseHandle (handle);
            return false;
        }

        const auto text = endsInsideALine (history, (std::uint64_t) size.QuadPart) ? "\n" + line : line;
        const char* next = text.data();
        auto left = text.size();

        while (left > 0)
        {
            DWORD written = 0;
            if (! WriteFile (handle, next, (DWORD) left, &written, nullptr) || written == 0)
            {
                error = "cannot write the history file " + history.getFullPathName() + ": " + systemErrorText (GetLastError());
                CloseHandle (handle);
                return false;
            }

            next += written;
            left -= written;
        }

        UnlockFileEx (handle, 0, 1, 0, &turn);

        if (! CloseHandle (handle))
        {
            error = "cannot close the history file " + history.getFullPathName() + ": " + systemErrorText (GetLastError());
            return false;
        }

        return true;
    }
   #else
    juce::String systemErrorText (int code)
    {
        return juce::String (std::strerror (code));
    }

    bool appendLine (const juce::File& history, const std::string& line, juce::String& error)
    {
        const auto path = history.getFullPathName().toStdString();

        // Non-blocking, so that a FIFO with no reader fails at once instead
        // of waiting for one; the file's type is checked on what was opened.
        const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);

        if (fd < 0)
        {
            const int code = errno;
            struct stat info {};
            error = (::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
                        ? notRegularFile (history)
                        : "cannot open the history file " + history.getFullPathName() + ": " + systemErrorText (code);
            return false;
        }

        struct stat info {};
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            error = notRegularFile (history);
            return false;
        }

        // The whole line in one write: with O_APPEND it lands at the end in
        // one piece, whoever else appends at the same time.
        const auto text = endsInsideALine (history, (std::uint64_t) info.st_size) ? "\n" + line : line;
        const char* next = text.data();
        auto left = text.size();

        while (left > 0)
        {
            const auto written = ::write (fd, next, left);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                const int code = written < 0 ? errno : EIO;
                ::close (fd);
                error = "cannot write the history file " + history.getFullPathName() + ": " + systemErrorText (code);
                return false;
            }

            next += written;
            left -= (std::size_t) written;
        }

        if (::close (fd) != 0 && errno != EINTR)
        {
            error = "cannot close the history file " + history.getFullPathName() + ": " + systemErrorText (errno);
            return false;
        }

        return true;
    }
   #endif
}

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
        case HistoryOutcome::warning:      return "warning " + juce::String (record.warningCode);
        case HistoryOutcome::interrupted:  return record.flashTouched ? "interrupted, may be half-written" : "interrupted";
        case HistoryOutcome::matches:      return "flash matches the file";
        case HistoryOutcome::differs:
            return record.firstDifference.has_value()
                       ? "flash differs at 0x" + juce::String::toHexString (*record.firstDifference).paddedLeft ('0', 8)
                       : juce::String ("flash differs");
    }

    return {};
}

juce::String historyTimeNow()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    const auto days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
    const auto msOfDay = ms - days * 86400000;

    // The civil date of a day count since 1970-01-01 (proleptic Gregorian).
    const auto z = days + 719468;
    const auto era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = z - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const auto month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", (int) year, (int) month, (int) day,
                                    (int) (msOfDay / 3600000), (int) (msOfDay / 60000 % 60),
                                    (int) (msOfDay / 1000 % 60), (int) (msOfDay % 1000));
}

juce::String makeHistoryId()
{
    std::uint64_t bits = 0;
    try
    {
        std::random_device device;
        bits = ((std::uint64_t) device() << 32) ^ (std::uint64_t) device();
    }
    catch (const std::exception&)
    {
    }

    // Two programs starting in one millisecond still differ in these.
    bits ^= (std::uint64_t) juce::Random::getSystemRandom().nextInt64();

    return historyTimeNow().removeCharacters ("-:") + "-"
         + juce::String::toHexString ((juce::int64) bits).paddedLeft ('0', 16);
}

juce::String historyValueOfLine (const juce::String& line)
{
    static const char* const labels[] { "Current Version:", "Update Version:", "Current Sound ROM:",
                                        "Update Sound ROM:", "Sound Dev Ver:", "Sound Ver:" };
    auto text = line.trim();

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
    if (chosen.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (chosen);

   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
        .getChildFile ("VelmoraUpdater").getChildFile ("history.jsonl");
   #else
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    const auto stateFolder = juce::File::isAbsolutePath (stateHome)
                                 ? juce::File (stateHome)
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                       .getChildFile (".local").getChildFile ("state");
    return stateFolder.getChildFile ("velmora-updater").getChildFile ("history.jsonl");
   #endif
}

namespace
{
    juce::var valuesToJson (const juce::Identifier& first, const juce::String& firstValue,
                            const juce::Identifier& second, const juce::String& secondValue)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        object->setProperty (first, withoutControlCharacters (firstValue));
        object->setProperty (second, withoutControlCharacters (secondValue));
        return juce::var (object.get());
    }

    juce::var firmwareToJson (const HistoryFirmware& f) { return valuesToJson (field::build, f.build, field::version, f.version); }
    juce::var soundToJson (const HistorySound& s)       { return valuesToJson (field::version, s.version, field::rom, s.rom); }
}

juce::var historyRecordToJson (const HistoryRecord& record)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (field::schema, currentSchema);
    object->setProperty (field::id, withoutControlCharacters (record.id));
    object->setProperty (field::kind, historyKindName (record.kind));
    object->setProperty (field::time, withoutControlCharacters (record.time));
    object->setProperty (field::program, withoutControlCharacters (record.program));
    object->setProperty (field::programVersion, withoutControlCharacters (record.programVersion));
    object->setProperty (field::inputPort, withoutControlCharacters (record.inputPort));
    object->setProperty (field::outputPort, withoutControlCharacters (record.outputPort));
    object->setProperty (field::identity, withoutControlCharacters (record.identity));
    object->setProperty (field::model, withoutControlCharacters (record.model));
    object->setProperty (field::firmwareBefore, firmwareToJson (record.firmwareBefore));
    object->setProperty (field::firmwareAfter, firmwareToJson (record.firmwareAfter));
    object->setProperty (field::soundBefore, soundToJson (record.soundBefore));
    object->setProperty (field::soundAfter, soundToJson (record.soundAfter));
    object->setProperty (field::fileName, withoutControlCharacters (record.fileName));
    object->setProperty (field::fileSize, std::max<juce::int64> (record.fileSize, 0));
    object->setProperty (field::fileSha256, withoutControlCharacters (record.fileSha256));
    object->setProperty (field::outcome, historyOutcomeName (record.outcome));
    object->setProperty (field::warningCode, record.warningCode);
    object->setProperty (field::flashTouched, record.flashTouched);
    object->setProperty (field::durationSeconds, cleanDuration (record.durationSeconds));
    object->setProperty (field::firstDifference, record.firstDifference.has_value()
                                                     ? juce::var (std::max<juce::int64> (*record.firstDifference, 0))
                                                     : juce::var());
    if (record.writerLock.isNotEmpty())
        object->setProperty (field::writerLock, withoutControlCharacters (record.writerLock));
    return juce::var (object.get());
}

bool appendHistoryRecord (const juce::File& history, const HistoryRecord& record, juce::String& error)
{
    try
    {
        if (history.getFullPathName().isEmpty())
        {
            error = "no history file is named";
            return false;
        }

        if (history.exists() && ! history.existsAsFile())
        {
            error = notRegularFile (history);
            return false;
        }

        const auto folder = history.getParentDirectory();
        const auto made = folder.createDirectory();
        if (made.failed())
        {
            error = "cannot make the folder " + folder.getFullPathName() + ": " + made.getErrorMessage();
            return false;
        }

        // A reader skips a line this long: it is refused here instead.
        const auto line = juce::JSON::toString (historyRecordToJson (record), true).toStdString();
        if (line.size() > maxLineBytes)
        {
            error = "the record is too long for the history (" + juce::String ((juce::int64) line.size()) + " bytes)";
            return false;
        }

        return appendLine (history, line + "\n", error);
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
    PairedRecords paired { contents.records, {}, {} };

    try
    {
        const auto path = history.getFullPathName().toStdString();
        FileBytes file (path);

        if (! file.isOpen())
        {
            contents.unreadable = whyUnreadable (history);
            return contents;
        }

        const auto size = fileSizeOf (path);

        // Reading from the byte before the kept part shows whether the
        // part starts a line; the cut line before it is left out.
        const auto from = size > maxBytesRead ? size - maxBytesRead - 1 : 0;
        std::vector<char> text ((std::size_t) (size - from));
        text.resize (file.readAt (from, reinterpret_cast<std::uint8_t*> (text.data()), text.size()));

        std::size_t start = 0;
        if (from > 0)
        {
            const auto firstEnd = std::find (text.begin(), text.end(), '\n');
            start = firstEnd == text.end() ? text.size() : (std::size_t) (firstEnd - text.begin()) + 1;
            contents.bytesNotRead = (juce::int64) (from + start);
        }

        while (start < text.size())
        {
            const auto lineEnd = std::find (text.begin() + (std::ptrdiff_t) start, text.end(), '\n');
            const auto end = (std::size_t) (lineEnd - text.begin());
            auto length = end - start;

            if (length > 0 && text[start + length - 1] == '\r')
                --length;

            const auto* line = text.data() + start;
            const bool blank = std::all_of (line, line + length, [] (char c) { return c == ' ' || c == '\t'; });

            if (! blank)
            {
                HistoryRecord record;
                if (recordFromLine (line, length, record))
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

    if (skippedLines != nullptr)
        *skippedLines = contents.skippedLines;

    return std::move (contents.records);
}
