/*
 * Decodes a flash driver's sector table in two passes over the same reader. readSectorTable()
 * first lets walk() count the sectors, asks accepts() whether that way of ending is allowed, then
 * walks again to build the list. The rule settles the edge cases inside walk(), so both passes
 * treat the descriptors alike. A refused table comes back with valid false and no sectors, but
 * with counted and endOffset as the first pass left them.
 */
#include "update/SectorTable.h"

#include <algorithm>

const SectorTableRule SectorTableRule::upload { true, false, true, true, true, 4096, false };
const SectorTableRule SectorTableRule::driverCheck { false, true, false, false, false, 0, true };

namespace
{
    enum class WalkEnd { endDescriptor, fileEnd, descriptorLimit, refused };

    /** Walks the descriptors by the rule and hands every run of sectors it
        keeps to take (sector size in bytes, number of sectors). */
    template <typename Take>
    WalkEnd walk (const SectorTableReader& read, const SectorTableRule& rule, std::uint64_t& endOffset, Take&& take)
    {
        long long bytes = 0;
        long long sectors = 0;
        auto offset = sectorTableOffset;

        for (int n = 0; rule.maxDescriptors == 0 || n < rule.maxDescriptors; ++n, offset += 4)
        {
            std::uint8_t word[4];

            if (read (offset, word, 4) != 4)
                return WalkEnd::fileEnd;

            const auto sizeKiB = static_cast<long long> (word[0] | (word[1] << 8));
            const auto rawCount = static_cast<std::uint16_t> (word[2] | (word[3] << 8));

            // A zero count beside a nonzero size ends the table for upload, while driverCheck goes
            // on to the next descriptor.
            if (rawCount == 0 && (rule.zeroCountEnds || sizeKiB == 0))
            {
                endOffset = offset + 4;
                return WalkEnd::endDescriptor;
            }

            // A raw count of 0xFFFF is 65535 when unsigned, but -1 when signed, which becomes 0.
            long long count = rule.signedCount ? std::max (0, static_cast<int> (static_cast<std::int16_t> (rawCount)))
                                               : static_cast<long long> (rawCount);

            if (sizeKiB == 0 && rule.skipZeroSize)
                continue;

            const auto sectorBytes = sizeKiB * 1024;

            if (rule.cutAtFlashEnd)
            {
                // With 128 KiB sectors and nothing taken yet, a count of 5000 is cut to 536870912
                // / 131072 = 4096. The size test avoids a division by zero.
                if (sectorBytes > 0)
                    count = std::min (count, (maxFlashBytes - bytes) / sectorBytes);
            }
            else if (count > maxFlashSectors - sectors || bytes + count * sectorBytes > maxFlashBytes)
            {
                // Sectors of no size do not move the byte total, so for them the sector limit is
                // what stops the walk.
                return WalkEnd::refused;
            }

            take (sectorBytes, count);
            bytes += count * sectorBytes;
            sectors += count;
        }

        return WalkEnd::descriptorLimit;
    }

    bool accepts (const SectorTableRule& rule, WalkEnd end)
    {
        switch (end)
        {
            case WalkEnd::endDescriptor:
            case WalkEnd::descriptorLimit: return true;
            case WalkEnd::fileEnd:         return rule.fileEndEndsTable;
            case WalkEnd::refused:         return false;
        }
        return false;
    }
}

SectorTable readSectorTable (const SectorTableReader& read, const SectorTableRule& rule)
{
    SectorTable table;

    const auto counting = walk (read, rule, table.endOffset,
                                [&] (long long, long long count) { table.counted += static_cast<int> (count); });

    if (! accepts (rule, counting) || (table.counted == 0 && ! rule.emptyAllowed))
        return table;

    std::vector<FlashSector> sectors;
    sectors.reserve (static_cast<std::size_t> (table.counted));
    int start = 0;
    std::uint64_t endAgain = 0;
    bool moreThanCounted = false;

    const auto building = walk (read, rule, endAgain, [&] (long long sectorBytes, long long count)
    {
        // Checked before a run is added, so a file that grew cannot push the list past the counted
        // size.
        if (count > table.counted - static_cast<long long> (sectors.size()))
        {
            moreThanCounted = true;
            return;
        }

        for (long long i = 0; i < count; ++i)
        {
            // The limits in walk() keep start at 0x20000000 or below, which fits an int.
            sectors.push_back ({ start, static_cast<int> (sectorBytes) });
            start += static_cast<int> (sectorBytes);
        }
    });

    // A file that changed between the two readings is refused.
    if (moreThanCounted || building != counting || endAgain != table.endOffset
        || static_cast<int> (sectors.size()) != table.counted)
        return table;

    table.valid = true;
    table.sectors = std::move (sectors);
    return table;
}
