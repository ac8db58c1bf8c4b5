/*
 * Carries out erase, program, store and read on a wrapping flash address space by cutting each
 * byte range at page borders. Page contents come through load(), which turns the state of a page
 * into real bytes, and changes go back to the page store as whole pages. An untouched page
 * therefore costs nothing until its first change, which also fixes the fill in its remaining
 * bytes.
 */
#include "sim/SimFlash.h"

#include <algorithm>

namespace
{
    // Works as a wrap because the address space is a power of two: 20000010 becomes 10. Sums that
    // overflow 32 bits still land right, as 2^32 is a multiple of the space.
    constexpr std::uint32_t addressMask = SimFlash::addressSpace - 1;
    static_assert (SimFlash::addressSpace / SimFlash::pageSize == SimFlashPages::pageCount);
}

SimFlash::SimFlash (std::optional<std::uint8_t> untouchedByte, const std::string& pageFolder)
    : untouched (untouchedByte),
      pages (SimFlashPages::inFile (pageFolder))
{
    // Has to be noted before the fallback below, after which pages is no longer null.
    inFile = pages != nullptr;

    if (pages == nullptr)
        pages = SimFlashPages::inMemory();
}

// Depends on the address alone, so untouched pages read the same every time without being stored.
// Address 1 gives 9E & 7E = 1E.
std::uint8_t SimFlash::oldFirmwareByte (std::uint32_t address)
{
    // A mix of the address bits, so that neighbouring blocks differ.
    const std::uint32_t mixed = (address * 0x9E3779B1u) ^ (address >> 13);
    return static_cast<std::uint8_t> ((mixed >> 24) & 0x7E);   // bits 0 and 7 clear: never FF
}

std::uint8_t SimFlash::untouchedAt (std::uint32_t address) const
{
    return untouched.has_value() ? *untouched : oldFirmwareByte (address & addressMask);
}

void SimFlash::setUntouchedByte (std::optional<std::uint8_t> untouchedByte)
{
    // Pages already held keep the old fill in the bytes nobody wrote, since load() copied it into
    // them at their first partial change.
    untouched = untouchedByte;
}

void SimFlash::load (std::uint32_t pageIndex, Page& page) const
{
    switch (pages->stateOf (pageIndex))
    {
        case SimFlashPages::State::held:
            pages->read (pageIndex, page);
            return;

        case SimFlashPages::State::erased:
            page.fill (0xFF);
            return;

        case SimFlashPages::State::untouched:
            if (untouched.has_value())
            {
                page.fill (*untouched);
                return;
            }

            for (std::uint32_t i = 0; i < pageSize; ++i)
                page[i] = oldFirmwareByte (pageIndex * pageSize + i);
            return;
    }
}

void SimFlash::erase (std::uint32_t address, std::uint32_t length)
{
    Page page;

    for (std::uint32_t done = 0; done < length;)
    {
        const std::uint32_t at = (address + done) & addressMask;
        const std::uint32_t inPage = at % pageSize;
        // Erasing 1000 bytes (hex) from 1800 takes two rounds of 800, one in page 1 and one in
        // page 2, and both go through the partial branch.
        const std::uint32_t chunk = std::min (pageSize - inPage, length - done);

        if (chunk == pageSize)
        {
            pages->erase (at / pageSize);      // the whole page: erased, no bytes kept
        }
        else
        {
            load (at / pageSize, page);
            std::fill_n (page.begin() + inPage, chunk, std::uint8_t { 0xFF });
            pages->write (at / pageSize, page);
        }

        done += chunk;
    }
}

template <typename Combine>
void SimFlash::modify (std::uint32_t address, const std::uint8_t* data, std::size_t size, Combine combine)
{
    Page page;

    for (std::size_t done = 0; done < size;)
    {
        const std::uint32_t at = (address + static_cast<std::uint32_t> (done)) & addressMask;
        const std::uint32_t inPage = at % pageSize;
        const std::size_t chunk = std::min<std::size_t> (pageSize - inPage, size - done);

        // The old content is needed twice: as input to combine, and to keep the bytes outside the
        // range, because the store only takes whole pages.
        load (at / pageSize, page);

        for (std::size_t i = 0; i < chunk; ++i)
            page[inPage + i] = combine (page[inPage + i], data[done + i]);

        pages->write (at / pageSize, page);
        done += chunk;
    }
}

void SimFlash::program (std::uint32_t address, const std::uint8_t* data, std::size_t size)
{
    // Programming 3C over F0 leaves 30; only a byte at FF takes any value unchanged.
    modify (address, data, size, [] (std::uint8_t old, std::uint8_t value) { return static_cast<std::uint8_t> (old & value); });
}

void SimFlash::store (std::uint32_t address, const std::uint8_t* data, std::size_t size)
{
    modify (address, data, size, [] (std::uint8_t, std::uint8_t value) { return value; });
}

std::vector<std::uint8_t> SimFlash::read (std::uint32_t address, std::size_t length) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve (length);
    Page page;

    for (std::size_t done = 0; done < length;)
    {
        const std::uint32_t at = (address + static_cast<std::uint32_t> (done)) & addressMask;
        const std::uint32_t inPage = at % pageSize;
        const std::size_t chunk = std::min<std::size_t> (pageSize - inPage, length - done);

        // Reading fills a local copy only, so an untouched page stays untouched and is not added
        // to the touched count.
        load (at / pageSize, page);
        bytes.insert (bytes.end(), page.begin() + inPage, page.begin() + static_cast<std::ptrdiff_t> (inPage + chunk));
        done += chunk;
    }

    return bytes;
}
