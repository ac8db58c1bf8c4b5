#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

/** Where a SimFlash keeps the pages it has touched.

    A page is untouched (it reads as the flash's fill), erased as a whole (it
    reads FF and holds nothing), or held: its bytes are stored. The store
    either keeps held pages in memory, or in an unnamed sparse file, so that
    a benchmark's resident memory is the host's own and not the flash's.

    Not thread-safe: the owner serialises access.
*/
class SimFlashPages
{
public:
    static constexpr std::uint32_t pageSize = 0x1000;
    static constexpr std::uint32_t pageCount = 0x20000;     // 512 MiB of pages
    using Page = std::array<std::uint8_t, pageSize>;

    enum class State : std::uint8_t { untouched, erased, held };

    virtual ~SimFlashPages() = default;

    /** Pages in memory, in an index that grows with them. */
    static std::unique_ptr<SimFlashPages> inMemory();

    /** Pages in a sparse file made (and at once unlinked) in the folder, with a
        fixed table of page states in memory; null where that cannot be done. */
    static std::unique_ptr<SimFlashPages> inFile (const std::string& folder);

    virtual State stateOf (std::uint32_t pageIndex) const = 0;

    /** The bytes of a held page (a page the file cannot give back reads as zeros). */
    virtual void read (std::uint32_t pageIndex, Page& page) const = 0;

    /** Holds the page with these bytes. */
    virtual void write (std::uint32_t pageIndex, const Page& page) = 0;

    /** The page reads FF from now on, and holds nothing. */
    virtual void erase (std::uint32_t pageIndex) = 0;

    /** Pages erased or held. */
    virtual std::size_t touchedCount() const = 0;

    /** Memory the held pages and their index take. */
    virtual std::size_t bytesInMemory() const = 0;

    /** Bytes read from the file so far (a benchmark leaves them out of the host's reads). */
    virtual std::uint64_t fileBytesRead() const { return 0; }
};
