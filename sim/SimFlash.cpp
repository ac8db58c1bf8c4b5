#include "sim/SimFlash.h"

#include <algorithm>

namespace
{
    constexpr std::uint32_t addressMask = SimFlash::addressSpace - 1;
}

SimFlash::SimFlash (std::optional<std::uint8_t> untouchedByte)
    : untouched (untouchedByte)
{
}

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
    untouched = untouchedByte;
}

std::uint8_t SimFlash::byteAt (std::uint32_t address) const
{
    address &= addressMask;
    const auto found = pages.find (address / pageSize);

    if (found == pages.end())
        return untouchedAt (address);

    return found->second != nullptr ? (*found->second)[address % pageSize] : std::uint8_t { 0xFF };
}

SimFlash::Page& SimFlash::pageFor (std::uint32_t pageIndex)
{
    const auto found = pages.find (pageIndex);

    if (found != pages.end() && found->second != nullptr)
        return *found->second;

    auto page = std::make_unique<Page>();
    const std::uint32_t base = pageIndex * pageSize;

    for (std::uint32_t i = 0; i < pageSize; ++i)
        (*page)[i] = byteAt (base + i);

    auto& slot = pages[pageIndex];
    slot = std::move (page);
    return *slot;
}

void SimFlash::erase (std::uint32_t address, std::uint32_t length)
{
    for (std::uint32_t done = 0; done < length;)
    {
        const std::uint32_t at = (address + done) & addressMask;
        const std::uint32_t inPage = at % pageSize;
        const std::uint32_t chunk = std::min (pageSize - inPage, length - done);

        if (chunk == pageSize)
            pages[at / pageSize].reset();      // the whole page: erased, no memory kept
        else
            std::fill_n (pageFor (at / pageSize).begin() + inPage, chunk, std::uint8_t { 0xFF });

        done += chunk;
    }
}

template <typename Combine>
void SimFlash::modify (std::uint32_t address, const std::uint8_t* data, std::size_t size, Combine combine)
{
    for (std::size_t done = 0; done < size;)
    {
        const std::uint32_t at = (address + static_cast<std::uint32_t> (done)) & addressMask;
        const std::uint32_t inPage = at % pageSize;
        const std::size_t chunk = std::min<std::size_t> (pageSize - inPage, size - done);
        auto& page = pageFor (at / pageSize);

        for (std::size_t i = 0; i < chunk; ++i)
            page[inPage + i] = combine (page[inPage + i], data[done + i]);

        done += chunk;
    }
}

void SimFlash::program (std::uint32_t address, const std::uint8_t* data, std::size_t size)
{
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

    for (std::size_t done = 0; done < length;)
    {
        const std::uint32_t at = (address + static_cast<std::uint32_t> (done)) & addressMask;
        const std::uint32_t inPage = at % pageSize;
        const std::size_t chunk = std::min<std::size_t> (pageSize - inPage, length - done);
        const auto found = pages.find (at / pageSize);

        if (found != pages.end() && found->second != nullptr)
            bytes.insert (bytes.end(), found->second->begin() + inPage, found->second->begin() + inPage + chunk);
        else
            for (std::size_t i = 0; i < chunk; ++i)
                bytes.push_back (byteAt (at + static_cast<std::uint32_t> (i)));

        done += chunk;
    }

    return bytes;
}
