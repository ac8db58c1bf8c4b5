/*
 * Turns a job's length, file offset and flash address from words into bytes and fits the range to
 * the sector table and the file. The start must fall exactly on a sector's start, while the end is
 * moved to a sector boundary where table and file allow it. An early return leaves the converted
 * values in the plan, but ok is set only at the end.
 */
#include "update/FlashRangePlanner.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
    /** Doubles a word value; false when the byte value does not fit in an int. */
    bool toBytes (int words, int& bytes)
    {
        // Doubled in 64 bits so the range test sees the true value: 0x40000000 words make
        // 2147483648 bytes, one more than an int holds.
        const auto doubled = static_cast<std::int64_t> (words) * 2;

        if (doubled < std::numeric_limits<int>::min() || doubled > std::numeric_limits<int>::max())
            return false;

        bytes = static_cast<int> (doubled);
        return true;
    }

    int sectorStartingAt (const std::vector<FlashSector>& sectors, int address)
    {
        for (std::size_t i = 0; i < sectors.size(); ++i)
            if (sectors[i].start == address)
                return static_cast<int> (i);

        return -1;
    }

    int firstSectorAtOrAbove (const std::vector<FlashSector>& sectors, std::int64_t address)
    {
        for (std::size_t i = 0; i < sectors.size(); ++i)
            if (sectors[i].start >= address)
                return static_cast<int> (i);

        return static_cast<int> (sectors.size());
    }

    int clampToInt (std::int64_t value)
    {
        return static_cast<int> (std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
}

FlashRangePlan planFlashRange (const std::vector<FlashSector>& sectors,
                               int jobLength, int jobFileOffset, int jobFlashAddress,
                               int fileSize)
{
    FlashRangePlan plan;
    bool fits = toBytes (jobLength, plan.length);
    // The call stands before "&& fits" so that a failed conversion does not skip the later ones.
    fits = toBytes (jobFileOffset, plan.fileOffset) && fits;
    fits = toBytes (jobFlashAddress, plan.flashAddress) && fits;

    const auto first = sectorStartingAt (sectors, plan.flashAddress);

    if (! fits || first < 0 || plan.fileOffset < 0 || plan.fileOffset >= fileSize)
        return plan;

    auto length = fileSize - plan.fileOffset;   // both non-negative: no overflow

    // A length of 0 takes the rest of the file, as does one that reaches past its end.
    if (plan.length != 0 && plan.length < length)
        length = plan.length;

    if (length <= 0)
        return plan;

    const auto end = static_cast<std::int64_t> (plan.flashAddress) + length;
    const auto count = static_cast<int> (sectors.size());
    const auto j = firstSectorAtOrAbove (sectors, end);
    const auto endAddress = j < count ? static_cast<std::int64_t> (sectors[static_cast<std::size_t> (j)].start)
                                      : static_cast<std::int64_t> (endOfSectors (sectors));
    // With 0x20000-byte sectors from 0, a length of 0x30000 at address 0 gives j = 2 and a limit
    // of 0x40000; if only 0x38000 file bytes remain, that is the planned length. Past the last
    // sector start there is no rounding up.
    const auto limit = j < count ? endAddress : std::min (end, endAddress);

    plan.endSectorIndex = j;
    plan.plannedLength = clampToInt (std::min<std::int64_t> (limit - plan.flashAddress, fileSize - plan.fileOffset));
    plan.endAddress = clampToInt (endAddress);
    plan.ok = j != first && plan.plannedLength > 0;
    return plan;
}
