#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/** One sector of the module's flash, in bytes from the start of the flash. */
struct FlashSector
{
    int start = 0;
    int size = 0;
};

/** Where the flash the sectors describe ends, in bytes; 0 for no sectors. */
inline long long endOfSectors (const std::vector<FlashSector>& sectors)
{
    return sectors.empty() ? 0 : static_cast<long long> (sectors.back().start) + sectors.back().size;
}

/** The largest flash a driver may describe: what 29-bit byte addresses reach (512 MiB). */
constexpr long long maxFlashBytes = 0x20000000;

/** The most sectors a driver may describe: 512 MiB in sectors of 1 KiB. */
constexpr int maxFlashSectors = static_cast<int> (maxFlashBytes / 1024);

/** Where a flash driver file's sector table starts: after 16 bytes of program. */
constexpr std::uint64_t sectorTableOffset = 16;

/** How one reader of a driver file's sector table treats its edge cases.

    The table is a run of little-endian 32-bit descriptors: bits 0-15 the
    sector size in KiB, bits 16-31 the number of sectors of that size. Two
    readers use it, and they disagree at the edges; both are kept as they are:

                                    upload (device link)   driverCheck (driver choice)
    a descriptor ends the table if  its count is 0         all four bytes are 0
    the count is read as            unsigned               signed; 0 or less adds none
    a sector size of 0 KiB          is passed over         adds sectors of no size
    sectors past maxFlashBytes      are left out           refuse the table
    the file ending before the end  ends the table         refuses the table
    descriptors read at most        4096                   any number
    a table of no sectors           is refused             is accepted
*/
struct SectorTableRule
{
    bool zeroCountEnds;
    bool signedCount;
    bool skipZeroSize;
    bool cutAtFlashEnd;
    bool fileEndEndsTable;
    int maxDescriptors;   // 0: no limit
    bool emptyAllowed;

    static const SectorTableRule upload;
    static const SectorTableRule driverCheck;
};

/** Reads up to count bytes at offset into dest and answers how many it got. */
using SectorTableReader = std::function<std::size_t (std::uint64_t offset, std::uint8_t* dest, std::size_t count)>;

struct SectorTable
{
    bool valid = false;
    /** In flash order, contiguous from 0; empty unless valid. */
    std::vector<FlashSector> sectors;
    /** The sectors counted, also when the table was refused: as far as counting went. */
    int counted = 0;
    /** Just past the descriptor that ended the table (0 when none did). */
    std::uint64_t endOffset = 0;
};

/** Decodes the sector table by the rule. The descriptors are read twice: once
    to count and check them, without allocating, then to build the table,
    which has to come out as counted. */
SectorTable readSectorTable (const SectorTableReader& read, const SectorTableRule& rule);
