#include "platform/ScratchSweep.h"

#include <utility>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
std::intptr_t openLock (const juce::File& file, bool create)
{
    // No sharing at all: while this handle is open, nobody else opens the file.
    const auto h = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : (std::intptr_t) h;
}

void closeLock (std::intptr_t handle)
{
    CloseHandle ((HANDLE) handle);
}
#else
std::intptr_t openLock (const juce::File& file, bool create)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

void closeLock (std::intptr_t handle)
{
    ::close ((int) handle);
}
#endif
} // namespace

ScratchFolderLock::ScratchFolderLock (const juce::File& folder)
{
    if (folder != juce::File())
        handle = openLock (folder.getChildFile (fileName), true);
}

ScratchFolderLock::~ScratchFolderLock()
{
    if (handle != invalid)
        closeLock (handle);
}

ScratchFolderLock::ScratchFolderLock (ScratchFolderLock&& other) noexcept
    : handle (std::exchange (other.handle, invalid))
{
}

ScratchFolderLock& ScratchFolderLock::operator= (ScratchFolderLock&& other) noexcept
{
    if (this != &other)
    {
        if (handle != invalid)
            closeLock (handle);
        handle = std::exchange (other.handle, invalid);
    }
    return *this;
}

bool isScratchLockHeld (const juce::File& lockFile)
{
    // The path comes from a file others may have written: only a lock file
    // of ours is looked at, read-only, never through a link or into a FIFO.
    if (lockFile.getFileName() != ScratchFolderLock::fileName || ! lockFile.existsAsFile())
        return false;

   #if JUCE_WINDOWS
    const auto h = CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE)
    {
        CloseHandle (h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
   #else
    const auto fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const auto held = ::flock (fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (fd);
    return held;
   #endif
}

int sweepScratchFolders (const juce::File& parent, const juce::String& prefix, juce::RelativeTime quietFor)
{
    if (! parent.isDirectory())
        return 0;

    int removed = 0;
    const auto quietSince = juce::Time::getCurrentTime() - quietFor;

    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, prefix + "??????", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        const auto lockFile = folder.getChildFile (ScratchFolderLock::fileName);
        if (folder.isSymbolicLink() || ! lockFile.existsAsFile() || folder.getLastModificationTime() > quietSince)
            continue;

        // Taken: nobody holds it, and the run is over for good (no run takes
        // up a folder it did not make). Let go, as Windows removes no file
        // that is open.
        const auto lock = openLock (lockFile, false);
        if (lock < 0)
            continue;
        closeLock (lock);
        if (folder.deleteRecursively (false))
            ++removed;
    }
    return removed;
}
