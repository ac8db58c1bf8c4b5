#include "platform/LineFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <system_error>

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
    juce::String notRegularFile (const juce::String& what, const juce::File& file)
    {
        return what + " " + file.getFullPathName() + " is not a regular file";
    }

    /** Why a file that was not opened cannot be read; empty when
        there is none, which is no fault: nothing was written yet. */
    juce::String whyUnreadable (const juce::File& file)
    {
        std::error_code error;
        const auto status = std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toStdString()), error);

        if (status.type() == std::filesystem::file_type::not_found || file.getFullPathName().isEmpty())
            return {};
        if (error)
            return error.message();
        if (status.type() == std::filesystem::file_type::directory)
            return "it is a folder";
        if (status.type() != std::filesystem::file_type::regular)
            return "it is not a regular file";

        // A regular file that did not open: the system says why.
        juce::FileInputStream probe (file);
        const auto why = probe.getStatus().getErrorMessage();
        return why.isNotEmpty() ? why : juce::String ("it cannot be opened");
    }

    /** True when the file ends in something other than a newline: a line cut
        short by an earlier writer (a full disk, a crash), which the next
        record must not be glued to. */
    bool endsInsideALine (const juce::File& file, std::uint64_t size)
    {
        if (size == 0)
            return false;

        juce::FileInputStream in (file);
        char last = '\n';
        return in.openedOk() && in.setPosition ((juce::int64) size - 1) && in.read (&last, 1) == 1 && last != '\n';
    }

   #if defined (_WIN32)
    juce::String systemErrorText (DWORD code)
    {
        return "system error " + juce::String ((juce::int64) code);
    }

    bool appendLine (const juce::File& file, const std::string& line, const juce::String& what, juce::String& error)
    {
        // Append-only (no FILE_WRITE_DATA): every write goes to the end.
        // FILE_READ_DATA is there for the lock below.
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), FILE_APPEND_DATA | FILE_READ_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            const auto code = GetLastError();
            error = file.exists() && ! file.existsAsFile()
                        ? notRegularFile (what, file)
                        : "cannot open " + what + " " + file.getFullPathName() + ": " + systemErrorText (code);
            return false;
        }

        if (GetFileType (handle) != FILE_TYPE_DISK)
        {
            CloseHandle (handle);
            error = notRegularFile (what, file);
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
            error = "cannot lock " + what + " " + file.getFullPathName() + ": " + systemErrorText (GetLastError());
            CloseHandle (handle);
            return false;
        }

        const auto text = endsInsideALine (file, (std::uint64_t) size.QuadPart) ? "\n" + line : line;
        const char* next = text.data();
        auto left = text.size();

        while (left > 0)
        {
            DWORD written = 0;
            if (! WriteFile (handle, next, (DWORD) left, &written, nullptr) || written == 0)
            {
                error = "cannot write " + what + " " + file.getFullPathName() + ": " + systemErrorText (GetLastError());
                CloseHandle (handle);
                return false;
            }

            next += written;
            left -= written;
        }

        UnlockFileEx (handle, 0, 1, 0, &turn);

        if (! CloseHandle (handle))
        {
            error = "cannot close " + what + " " + file.getFullPathName() + ": " + systemErrorText (GetLastError());
            return false;
        }

        return true;
    }
   #else
    juce::String systemErrorText (int code)
    {
        return juce::String (std::strerror (code));
    }

    bool appendLine (const juce::File& file, const std::string& line, const juce::String& what, juce::String& error)
    {
        const auto path = file.getFullPathName().toStdString();

        // Non-blocking, so that a FIFO with no reader fails at once instead
        // of waiting for one; the file's type is checked on what was opened.
        const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);

        if (fd < 0)
        {
            const int code = errno;
            struct stat info {};
            error = (::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode))
                        ? notRegularFile (what, file)
                        : "cannot open " + what + " " + file.getFullPathName() + ": " + systemErrorText (code);
            return false;
        }

        struct stat info {};
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            error = notRegularFile (what, file);
            return false;
        }

        // The whole line in one write: with O_APPEND it lands at the end in
        // one piece, whoever else appends at the same time.
        const auto text = endsInsideALine (file, (std::uint64_t) info.st_size) ? "\n" + line : line;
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
                error = "cannot write " + what + " " + file.getFullPathName() + ": " + systemErrorText (code);
                return false;
            }

            next += written;
            left -= (std::size_t) written;
        }

        if (::close (fd) != 0 && errno != EINTR)
        {
            error = "cannot close " + what + " " + file.getFullPathName() + ": " + systemErrorText (errno);
            return false;
        }

        return true;
    }
   #endif

    bool isRegularFile (const juce::File& file)
    {
        std::error_code error;
        return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
    }
}

bool appendWholeLine (const juce::File& file, const std::string& line, const juce::String& what, juce::String& error)
{
    if (file.exists() && ! file.existsAsFile())
    {
        error = notRegularFile (what, file);
        return false;
    }

    const auto folder = file.getParentDirectory();
    const auto made = folder.createDirectory();
    if (made.failed())
    {
        error = "cannot make the folder " + folder.getFullPathName() + ": " + made.getErrorMessage();
        return false;
    }

    return appendLine (file, line, what, error);
}

FileTail readFileTail (const juce::File& file, std::uint64_t maxBytes)
{
    FileTail tail;

    // Only a regular file: opening a FIFO or a device would wait for a
    // writer, or read for ever.
    std::unique_ptr<juce::FileInputStream> in;
    if (isRegularFile (file))
        in = std::make_unique<juce::FileInputStream> (file);
    if (in == nullptr || ! in->openedOk())
    {
        tail.unreadable = whyUnreadable (file);
        return tail;
    }

    tail.opened = true;
    const auto size = (std::uint64_t) std::max<juce::int64> (in->getTotalLength(), 0);

    // Reading from the byte before the kept part shows whether the part
    // starts a line; the cut line before it is left out.
    const auto from = size > maxBytes ? size - maxBytes - 1 : 0;
    tail.text.resize ((std::size_t) (size - from));
    if (! in->setPosition ((juce::int64) from))
        tail.text.clear();
    std::size_t got = 0;
    while (got < tail.text.size())
    {
        const auto chunk = (int) std::min<std::size_t> (tail.text.size() - got, 1u << 30);
        const auto read = in->read (tail.text.data() + got, chunk);
        if (read <= 0)
            break;
        got += (std::size_t) read;
    }
    tail.text.resize (got);

    if (from > 0)
    {
        const auto firstEnd = std::find (tail.text.begin(), tail.text.end(), '\n');
        const auto start = firstEnd == tail.text.end() ? tail.text.size() : (std::size_t) (firstEnd - tail.text.begin()) + 1;
        tail.text.erase (tail.text.begin(), tail.text.begin() + (std::ptrdiff_t) start);
        tail.bytesNotRead = from + start;
    }
    return tail;
}
