#pragma once

#include "sim/SimFlashPages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A sparse model of the module's NOR flash: the whole 512 MiB byte address
    space, of which only touched 4 KiB pages take memory.

    Untouched flash reads as the "untouched" fill: a fixed byte, or by default
    a deterministic pattern that stands for old firmware (not erased, so data
    programmed over it without an erase reads back wrong). Erasing sets bytes
    to FF; programming can only clear bits (new = old AND data). Addresses wrap
    at the end of the address space.

    The touched pages live in memory, or in a sparse file in a given folder
    (see SimFlashPages). Not thread-safe: the owner serialises access.
*/
class SimFlash
{
public:
    static constexpr std::uint32_t addressSpace = 0x20000000;   // 512 MiB
    static constexpr std::uint32_t pageSize = SimFlashPages::pageSize;

    /** With a folder, the pages are kept in a file there; without one, or when
        no file can be made there, in memory (see isInFile). */
    explicit SimFlash (std::optional<std::uint8_t> untouchedByte = {}, const std::string& pageFolder = {});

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

    /** Pages written or erased so far. */
    std::size_t touchedPageCount() const { return pages->touchedCount(); }

    /** Memory the model holds for its pages and their index. */
    std::size_t bytesInMemory() const { return pages->bytesInMemory(); }

    bool isInFile() const { return inFile; }

    /** Bytes read from the pages' file so far. */
    std::uint64_t fileBytesRead() const { return pages->fileBytesRead(); }

    /** The pattern that stands for old firmware (never all FF). */
    static std::uint8_t oldFirmwareByte (std::uint32_t address);

private:
    using Page = SimFlashPages::Page;

    /** What a page reads as now. */
    void load (std::uint32_t pageIndex, Page& page) const;

    template <typename Combine>
    void modify (std::uint32_t address, const std::uint8_t* data, std::size_t size, Combine combine);

    std::optional<std::uint8_t> untouched;
    std::unique_ptr<SimFlashPages> pages;
    bool inFile = false;
};
