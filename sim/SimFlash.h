#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** A sparse model of the module's NOR flash: the whole 512 MiB byte address
    space, of which only touched 4 KiB pages take memory.

    Untouched flash reads as the "untouched" fill: a fixed byte, or by default
    a deterministic pattern that stands for old firmware (not erased, so data
    programmed over it without an erase reads back wrong). Erasing sets bytes
    to FF; programming can only clear bits (new = old AND data). Addresses wrap
    at the end of the address space.

    Not thread-safe: the owner serialises access.
*/
class SimFlash
{
public:
    static constexpr std::uint32_t addressSpace = 0x20000000;   // 512 MiB
    static constexpr std::uint32_t pageSize = 0x1000;

    explicit SimFlash (std::optional<std::uint8_t> untouchedByte = {});

    /** The byte untouched flash holds at an address under the current fill. */
    std::uint8_t untouchedAt (std::uint32_t address) const;

    /** Changes the fill of the pages not yet touched. */
    void setUntouchedByte (std::optional<std::uint8_t> untouchedByte);

    /** NOR erase: every byte of the range becomes FF. */
    void erase (std::uint32_t address, std::uint32_t length);

    /** NOR program: each byte becomes old AND data. */
    void program (std::uint32_t address, const std::uint8_t* data, std::size_t size);

    /** Stores bytes as they are, bypassing the NOR rules (installing old firmware). */
    void store (std::uint32_t address, const std::uint8_t* data, std::size_t size);

    std::vector<std::uint8_t> read (std::uint32_t address, std::size_t length) const;

    /** Pages that hold memory: written ones, and erased ones not yet written. */
    std::size_t touchedPageCount() const { return pages.size(); }

    /** The pattern that stands for old firmware (never all FF). */
    static std::uint8_t oldFirmwareByte (std::uint32_t address);

private:
    using Page = std::array<std::uint8_t, pageSize>;

    /** Makes a page writable, filled with what it reads as now. */
    Page& pageFor (std::uint32_t pageIndex);
    std::uint8_t byteAt (std::uint32_t address) const;

    template <typename Combine>
    void modify (std::uint32_t address, const std::uint8_t* data, std::size_t size, Combine combine);

    std::optional<std::uint8_t> untouched;

    // A page present with a null pointer has been erased as a whole and reads FF.
    std::map<std::uint32_t, std::unique_ptr<Page>> pages;
};
