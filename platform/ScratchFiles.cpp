/*
 * Creates folders and files under names that were free at the moment of creation, with the
 * operating system deciding that in one step. makePrivateFolder finds an unused name;
 * createFreshFile first clears the name it is given, then creates exclusively and wraps the raw
 * handle or descriptor in one of two small output streams. The stream owns that handle and closes
 * it when destroyed, so the caller ends the file by dropping the pointer.
 */
#include "platform/ScratchFiles.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <stdlib.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
class HandleOutputStream final : public juce::OutputStream
{
public:
    explicit HandleOutputStream (HANDLE h) : handle (h) {}
    ~HandleOutputStream() override { CloseHandle (handle); }

    // Nothing to do: write() passes its bytes straight to the system and keeps no buffer.
    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    bool write (const void* data, size_t size) override
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            DWORD done = 0;
            // WriteFile takes a 32-bit count, so a larger size_t is cut into pieces of at most 1
            // GiB: 2.5 GiB goes out as 1, 1 and 0.5.
            const auto chunk = (DWORD) juce::jmin<size_t> (size, 1u << 30);
            // A success that wrote nothing counts as a failure, or the loop would never end.
            if (! WriteFile (handle, bytes, chunk, &done, nullptr) || done == 0)
                return false;
            bytes += done;
            size -= done;
            position += done;
        }
        return true;
    }

private:
    HANDLE handle;
    juce::int64 position = 0;
};
#else
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int fd) : descriptor (fd) {}
    ~DescriptorOutputStream() override { ::close (descriptor); }

    void flush() override {}
    juce::int64 getPosition() override { return position; }
    // Writing is sequential only; position just counts the bytes written since the file was
    // created.
    bool setPosition (juce::int64) override { return false; }

    bool write (const void* data, size_t size) override
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto done = ::write (descriptor, bytes, size);
            // A signal arrived before any byte was written, so the same bytes are tried again.
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            // The system may take only part: of 10 bytes with 4 accepted, the next turn writes the
            // other 6.
            bytes += done;
            size -= (size_t) done;
            position += done;
        }
        return true;
    }

private:
    int descriptor;
    juce::int64 position = 0;
};
#endif
} // namespace

juce::File makePrivateFolder (const juce::File& parent, const juce::String& prefix)
{
    if (! parent.isDirectory())
        return {};

   #if JUCE_WINDOWS
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto name = prefix;
        for (int i = 0; i < 6; ++i)
            name << juce::String::charToString ((juce::juce_wchar) ('a' + juce::Random::getSystemRandom().nextInt (26)));

        // CreateDirectory fails on any name that exists (a file, a folder, a
        // link), so the folder is ours; the user's profile folders are private.
        const auto folder = parent.getChildFile (name);
        if (CreateDirectoryW (folder.getFullPathName().toWideCharPointer(), nullptr))
            return folder;
        // Only a name already in use is worth another try; any other error would meet the next
        // name too.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
   #else
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real name.
    auto pattern = parent.getChildFile (prefix + "XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (pattern.c_str()));
   #endif
}

std::unique_ptr<juce::OutputStream> createFreshFile (const juce::File& path)
{
    const auto name = path.getFullPathName();
    if (name.isEmpty())
        return nullptr;

   #if JUCE_WINDOWS
    // Both results are ignored, as at most one call fits what is there; a folder with content
    // survives both, and CREATE_NEW then fails.
    DeleteFileW (name.toWideCharPointer());
    RemoveDirectoryW (name.toWideCharPointer());   // an empty folder, or a link to one
    // CREATE_NEW fails on anything that still has the name; a reparse point is never followed.
    const auto handle = CreateFileW (name.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<HandleOutputStream> (handle);
   #else
    const auto utf8 = name.toStdString();

    // Whatever has the name goes: unlink removes a link itself (never its
    // target) and a hard link's name (never the other names' file).
    struct stat info {};
    // lstat describes a link itself, so a link to a folder is unlinked and never emptied as a
    // folder.
    if (::lstat (utf8.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            juce::File (name).deleteRecursively (false);
        else
            ::unlink (utf8.c_str());
    }

    // With O_EXCL the open fails if the name was taken again since the removal.
    const auto fd = ::open (utf8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    return std::make_unique<DescriptorOutputStream> (fd);
   #endif
}
