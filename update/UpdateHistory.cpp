#include "update/UpdateHistory.h"

#include "update/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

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

    // A record is one flat object; deeper nesting is refused before parsing,
    // since the parser recurses once per level.
    constexpr int maxNesting = 4;

    namespace field
    {
        const juce::Identifier time ("time"), program ("program"), port ("port"), model ("model"),
            firmwareBefore ("firmwareBefore"), soundBefore ("soundBefore"), fileName ("fileName"),
            fileSize ("fileSize"), fileSha256 ("fileSha256"), outcome ("outcome"),
            warningCode ("warningCode"), durationSeconds ("durationSeconds");
    }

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

    bool takeString (const juce::DynamicObject& object, const juce::Identifier& name, juce::String& out)
    {
        const auto& value = object.getProperty (name);
        if (! value.isString())
            return false;

        out = joinSurrogatePairs (value.toString());
        return true;
    }

    bool takeWholeNumber (const juce::DynamicObject& object, const juce::Identifier& name, juce::int64& out)
    {
        const auto& value = object.getProperty (name);
        if (! (value.isInt() || value.isInt64()))
            return false;

        out = static_cast<juce::int64> (value);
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

        juce::int64 warningCode = 0;
        const auto& duration = object->getProperty (field::durationSeconds);

        const bool whole = takeString (*object, field::time, record.time)
                        && takeString (*object, field::program, record.program)
                        && takeString (*object, field::port, record.port)
                        && takeString (*object, field::model, record.model)
                        && takeString (*object, field::firmwareBefore, record.firmwareBefore)
                        && takeString (*object, field::soundBefore, record.soundBefore)
                        && takeString (*object, field::fileName, record.fileName)
                        && takeWholeNumber (*object, field::fileSize, record.fileSize)
                        && takeString (*object, field::fileSha256, record.fileSha256)
                        && takeString (*object, field::outcome, record.outcome)
                        && takeWholeNumber (*object, field::warningCode, warningCode)
                        && (duration.isDouble() || duration.isInt() || duration.isInt64());

        if (! whole || record.fileSize < 0
            || warningCode < std::numeric_limits<int>::min() || warningCode > std::numeric_limits<int>::max())
            return false;

        record.warningCode = (int) warningCode;
        const auto seconds = static_cast<double> (duration);
        record.durationSeconds = cleanDuration (seconds);
        return std::isfinite (seconds) && seconds >= 0.0;
    }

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
    return time == other.time && program == other.program && port == other.port && model == other.model
        && firmwareBefore == other.firmwareBefore && soundBefore == other.soundBefore
        && fileName == other.fileName && fileSize == other.fileSize && fileSha256 == other.fileSha256
        && outcome == other.outcome && warningCode == other.warningCode
        && durationSeconds == other.durationSeconds;
}

juce::String historyOutcomeText (int warningCode)
{
    return warningCode == 0 ? juce::String ("completed and verified")
                            : "warning " + juce::String (warningCode);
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

juce::var historyRecordToJson (const HistoryRecord& record)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (field::time, withoutControlCharacters (record.time));
    object->setProperty (field::program, withoutControlCharacters (record.program));
    object->setProperty (field::port, withoutControlCharacters (record.port));
    object->setProperty (field::model, withoutControlCharacters (record.model));
    object->setProperty (field::firmwareBefore, withoutControlCharacters (record.firmwareBefore));
    object->setProperty (field::soundBefore, withoutControlCharacters (record.soundBefore));
    object->setProperty (field::fileName, withoutControlCharacters (record.fileName));
    object->setProperty (field::fileSize, std::max<juce::int64> (record.fileSize, 0));
    object->setProperty (field::fileSha256, withoutControlCharacters (record.fileSha256));
    object->setProperty (field::outcome, withoutControlCharacters (record.outcome));
    object->setProperty (field::warningCode, record.warningCode);
    object->setProperty (field::durationSeconds, cleanDuration (record.durationSeconds));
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

        const auto line = juce::JSON::toString (historyRecordToJson (record), true).toStdString() + "\n";
        return appendLine (history, line, error);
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
                    contents.records.push_back (std::move (record));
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

    return contents;
}

std::vector<HistoryRecord> readHistory (const juce::File& history, int* skippedLines)
{
    auto contents = readHistoryFile (history);

    if (skippedLines != nullptr)
        *skippedLines = contents.skippedLines;

    return std::move (contents.records);
}
