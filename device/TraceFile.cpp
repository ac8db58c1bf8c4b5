/*
 * Opens the output file of a trace once checks have ruled out links, input files and files with
 * other content. The Windows branch checks first and empties the file as it opens it; the POSIX
 * branch opens without emptying, checks through the descriptor it holds, and empties last. A
 * refusal leaves existing content as it was, fills error and answers -1, while success leaves
 * error untouched.
 */
#include "device/TraceFile.h"

#include "device/MidiTrace.h"

#include <cerrno>
#include <cstring>

#if defined (_WIN32)
 #include <fcntl.h>
 #include <io.h>
 #include <sys/stat.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

bool beginsATrace (const char* bytes, std::size_t size) noexcept
{
    // The strict comparison keeps bytes[word] within the buffer: a header word of n characters
    // needs at least n + 1 bytes.
    const auto word = std::strlen (midiTrace::headerWord);
    return size > word && std::memcmp (bytes, midiTrace::headerWord, word) == 0 && bytes[word] == ' ';
}

namespace
{
std::string described (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

std::string notOverAnInput (const juce::File& input)
{
    return "is " + described (input) + ", which this run reads: a trace is never written over it";
}

constexpr const char* notATrace = "holds something other than a trace: a trace is written only over a trace";
constexpr const char* aLink = "is a link: a trace is never written through one";
} // namespace

#if defined (_WIN32)

int openTraceFile (const juce::File& file, const std::vector<juce::File>& inputs, std::string& error)
{
    const auto name = file.getFullPathName();
    if (name.isEmpty())
    {
        error = "cannot write the trace file : no file named";
        return -1;
    }
    const auto refuse = [&] (const std::string& why) { error = "the trace file " + described (file) + " " + why; return -1; };

    if (file.isSymbolicLink())
        return refuse (aLink);
    for (const auto& input : inputs)
        if (input != juce::File() && input == file)
            return refuse (notOverAnInput (input));
    if (file.existsAsFile() && file.getSize() > 0)
    {
        char start[32] {};
        juce::FileInputStream in (file);
        // A file that will not open counts as 0 bytes and a negative read result is raised to 0,
        // so either is refused as not a trace.
        const auto got = in.openedOk() ? in.read (start, (int) sizeof (start)) : 0;
        if (! beginsATrace (start, (std::size_t) juce::jmax (0, got)))
            return refuse (notATrace);
    }

    const auto fd = _wopen (name.toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0)
        error = "cannot write the trace file " + described (file) + ": " + std::strerror (errno);
    return fd;
}

#else

namespace
{
bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    // An inode number is unique only within its device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** Whether the regular file open as `opened` begins a trace: read through a
    descriptor of its own that must be the same file. */
bool holdsATrace (const char* name, const struct stat& opened)
{
    // The caller's descriptor is write-only, so reading takes a second open by name, and by then
    // the name may lead to another file.
    const auto fd = ::open (name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat reading {};
    char start[32] {};
    const auto got = ::fstat (fd, &reading) == 0 && sameFile (reading, opened) ? ::read (fd, start, sizeof (start)) : -1;
    ::close (fd);
    return got > 0 && beginsATrace (start, (std::size_t) got);
}
} // namespace

int openTraceFile (const juce::File& file, const std::vector<juce::File>& inputs, std::string& error)
{
    const auto name = described (file);
    if (name.empty())
    {
        error = "cannot write the trace file : no file named";
        return -1;
    }

    // Not emptied yet: what the file holds is looked at first. Non-blocking,
    // so that a FIFO without a reader fails at once instead of waiting for one.
    const auto fd = ::open (name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
    if (fd < 0)
    {
        // Saved first, since building the message may change errno. ELOOP is what O_NOFOLLOW gives
        // when the last part of the path is a link.
        const auto code = errno;
        error = code == ELOOP ? "the trace file " + name + " " + aLink
                              : "cannot write the trace file " + name + ": " + std::strerror (code);
        return -1;
    }
    // Refusals after the open go through here so that the descriptor is closed. The reason is
    // built before the call, so close cannot disturb its errno text.
    const auto refuse = [&] (const std::string& why)
    {
        ::close (fd);
        error = "the trace file " + name + " " + why;
        return -1;
    };

    struct stat opened {};
    if (::fstat (fd, &opened) != 0)
        return refuse (std::string ("cannot be looked at: ") + std::strerror (errno));
    // stat follows links, so an input named through a link is compared by its target; one that
    // cannot be looked at is skipped.
    for (const auto& input : inputs)
    {
        struct stat read {};
        if (input != juce::File() && ::stat (input.getFullPathName().toRawUTF8(), &read) == 0 && sameFile (read, opened))
            return refuse (notOverAnInput (input));
    }

    if (S_ISREG (opened.st_mode))
    {
        if (opened.st_size > 0 && ! holdsATrace (name.c_str(), opened))
            return refuse (notATrace);
        // Works on the descriptor, so it empties the file that was opened even if the name has
        // since moved to another.
        if (::ftruncate (fd, 0) != 0)
            return refuse (std::string ("cannot be emptied: ") + std::strerror (errno));
    }

    // The descriptor stays non-blocking: the writer waits on a slow reader
    // (a FIFO, a pipe) in turns it can give up on.
    return fd;
}

#endif
