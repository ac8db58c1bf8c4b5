#include "sim/SimFlashPages.h"

#include <algorithm>
#include <map>
#include <vector>

#if ! defined(_WIN32)
 #include <cerrno>
 #include <cstdlib>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
/** Pages in memory; a page present with a null pointer is erased. */
class PagesInMemory : public SimFlashPages
{
public:
    State stateOf (std::uint32_t pageIndex) const override
    {
        const auto found = pages.find (pageIndex);
        if (found == pages.end())
            return State::untouched;
        return found->second != nullptr ? State::held : State::erased;
    }

    void read (std::uint32_t pageIndex, Page& page) const override
    {
        const auto found = pages.find (pageIndex);
        if (found != pages.end() && found->second != nullptr)
            page = *found->second;
    }

    void write (std::uint32_t pageIndex, const Page& page) override
    {
        auto& slot = pages[pageIndex];
        if (slot == nullptr)
        {
            slot = std::make_unique<Page> (page);
            ++held;
        }
        else
        {
            *slot = page;
        }
    }

    void erase (std::uint32_t pageIndex) override
    {
        auto& slot = pages[pageIndex];
        if (slot != nullptr)
            --held;
        slot.reset();
    }

    std::size_t touchedCount() const override { return pages.size(); }
    std::size_t bytesInMemory() const override { return held * pageSize; }

private:
    std::map<std::uint32_t, std::unique_ptr<Page>> pages;
    std::size_t held = 0;
};

#if ! defined(_WIN32)
/** Held pages at their own offset in a sparse file; the states in a table of
    one byte per page, made whole (and resident) when the store is made, so
    that the memory it takes does not grow as pages are touched. */
class PagesInFile : public SimFlashPages
{
public:
    explicit PagesInFile (int fileDescriptor)
        : fd (fileDescriptor), states (pageCount, State::untouched)
    {
    }

    ~PagesInFile() override { ::close (fd); }

    State stateOf (std::uint32_t pageIndex) const override { return states[pageIndex % pageCount]; }

    void read (std::uint32_t pageIndex, Page& page) const override
    {
        std::size_t done = 0;
        while (done < pageSize)
        {
            const auto got = ::pread (fd, page.data() + done, pageSize - done, offsetOf (pageIndex) + (off_t) done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (std::size_t) got;
        }

        bytesRead += done;
        std::fill (page.begin() + (std::ptrdiff_t) done, page.end(), std::uint8_t { 0 });
    }

    void write (std::uint32_t pageIndex, const Page& page) override
    {
        // A page the file did not take reads back as zeros, which the host's
        // compare finds: a failed write is never hidden.
        for (std::size_t done = 0; done < pageSize;)
        {
            const auto put = ::pwrite (fd, page.data() + done, pageSize - done, offsetOf (pageIndex) + (off_t) done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += (std::size_t) put;
        }

        setState (pageIndex, State::held);
    }

    void erase (std::uint32_t pageIndex) override { setState (pageIndex, State::erased); }

    std::size_t touchedCount() const override { return touched; }
    std::size_t bytesInMemory() const override { return states.size(); }
    std::uint64_t fileBytesRead() const override { return bytesRead; }

private:
    static off_t offsetOf (std::uint32_t pageIndex) { return (off_t) (pageIndex % pageCount) * (off_t) pageSize; }

    void setState (std::uint32_t pageIndex, State state)
    {
        auto& slot = states[pageIndex % pageCount];
        touched += (slot == State::untouched ? 1 : 0);
        slot = state;
    }

    const int fd;
    std::vector<State> states;
    std::size_t touched = 0;
    mutable std::uint64_t bytesRead = 0;
};
#endif
} // namespace

std::unique_ptr<SimFlashPages> SimFlashPages::inMemory()
{
    return std::make_unique<PagesInMemory>();
}

std::unique_ptr<SimFlashPages> SimFlashPages::inFile (const std::string& folder)
{
   #if defined(_WIN32)
    (void) folder;
    return nullptr;
   #else
    if (folder.empty())
        return nullptr;

    std::string path = folder + "/sim-flash-XXXXXX";
    const int fd = ::mkstemp (path.data());
    if (fd < 0)
        return nullptr;

    ::unlink (path.c_str());    // gone with the store, also when the process ends early
    return std::make_unique<PagesInFile> (fd);
   #endif
}
