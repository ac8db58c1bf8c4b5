/*
 * Checks planFlashRange, which fits a write to whole flash sectors. Length, file offset and
 * address go in as 16-bit words, the file size in bytes, and all results come back in bytes. The
 * start must be a sector start, while the end is moved up to a sector end and limited by the file
 * and the flash. Inputs that cannot be planned give a result whose ok is false.
 */
#include "update/FlashRangePlanner.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    /** count sectors of sizeBytes each, contiguous from 0. */
    std::vector<FlashSector> uniformSectors (int count, int sizeBytes)
    {
        std::vector<FlashSector> sectors;
        for (int i = 0; i < count; ++i)
            sectors.push_back ({ i * sizeBytes, sizeBytes });
        return sectors;
    }

    const auto flash1MiB = uniformSectors (16, 0x10000);   // 64 KiB sectors, ends at 0x100000
}

TEST (FlashRangePlanner, plansOnSectorBoundaries)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    // A length of 0 means the rest of the file after the offset. Values are doubled into bytes, so
    // 0x40000000 words would already overflow an int and must fail.
    struct Case { const char* what; int lengthWords, offsetWords, addressWords, fileSize;
                  // endSectorIndex is one past the last sector used: address 0x8000 words is byte
                  // 0x10000, and 0x30000 bytes from there cover sectors 1 to 3, giving 4.
                  // plannedLength stops at the end of the file even where endAddress goes on to
                  // the sector end, as with 0x25000 and 0x30000.
                  bool ok; int endSectorIndex, plannedLength, endAddress; };
    const Case cases[] {
        { "from sector 1", 0, 0, 0x8000, 0x30000, true, 4, 0x30000, 0x40000 },
        { "not a sector start", 0, 0, 0x4000, 0x30000, false, 0, 0, 0 },
        { "rest of the file, extended to the next sector", 0, 0, 0, 0x25000, true, 3, 0x25000, 0x30000 },
        { "length shorter than the file", 0x8000, 0, 0, 0x25000, true, 1, 0x10000, 0x10000 },
        { "length ending inside a sector", 0x1000, 0, 0, 0x25000, true, 1, 0x10000, 0x10000 },
        { "length longer than the file", 0x100000, 0, 0, 0x25000, true, 3, 0x25000, 0x30000 },
        { "file offset", 0, 0x8000, 0, 0x30000, true, 2, 0x20000, 0x20000 },
        { "file beyond the last sector", 0, 0, 0, 0x200000, true, 16, 0x100000, 0x100000 },
        { "end inside the last sector", 0, 0, 0x78000, 0xC000, true, 16, 0xC000, 0x100000 },
        { "offset at the end of the file", 0, 0x8000, 0, 0x10000, false, 0, 0, 0 },
        { "offset past the end of the file", 0, 0x9000, 0, 0x10000, false, 0, 0, 0 },
        { "negative offset", 0, -1, 0, 0x10000, false, 0, 0, 0 },
        { "negative length", -0x100, 0, 0, 0x10000, false, 0, 0, 0 },
        { "empty file", 0, 0, 0, 0, false, 0, 0, 0 },
        { "address past the flash", 0, 0, 0x80000, 0x10000, false, 0, 0, 0 },
        { "address too large to double", 0, 0, 0x40000000, 0x10000, false, 0, 0, 0 },
        { "length too large to double", intMax, 0, 0, 0x10000, false, 0, 0, 0 },
        { "offset too small to double", 0, std::numeric_limits<int>::min(), 0, 0x10000, false, 0, 0, 0 },
        { "end beyond 32 bits", 0, 0, 0x78000, intMax, true, 16, 0x10000, 0x100000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto plan = planFlashRange (flash1MiB, c.lengthWords, c.offsetWords, c.addressWords, c.fileSize);

        EXPECT_EQ (plan.ok, c.ok);

        // The zeros in the failing rows are only fillers; nothing is promised about these three
        // values when ok is false.
        if (c.ok)
        {
            EXPECT_EQ (plan.endSectorIndex, c.endSectorIndex);
            EXPECT_EQ (plan.plannedLength, c.plannedLength);
            EXPECT_EQ (plan.endAddress, c.endAddress);
        }
    }
}

TEST (FlashRangePlanner, wordParametersComeBackInBytes)
{
    const auto plan = planFlashRange (flash1MiB, 0x1000, 0x800, 0x8000, 0x40000);

    // The requested length, merely doubled, not the length extended to a sector end.
    EXPECT_EQ (plan.length, 0x2000);
    EXPECT_EQ (plan.fileOffset, 0x1000);
    EXPECT_EQ (plan.flashAddress, 0x10000);

    // 0x4000 words is byte 0x8000, the middle of the first 64 KiB sector.
    const auto failed = planFlashRange (flash1MiB, 0x1000, 0x800, 0x4000, 0x40000);
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.flashAddress, 0x8000);   // in bytes even when the plan fails
}

TEST (FlashRangePlanner, mixedSectorSizesAndAnEmptyTable)
{
    auto sectors = uniformSectors (8, 0x2000);                  // 8 KiB boot sectors
    for (int i = 0; i < 4; ++i)
        sectors.push_back ({ 0x10000 + i * 0x10000, 0x10000 });

    // Bytes 0x2000 to 0x5000 end inside sector 2, which runs to 0x6000, so the end index is 3.
    auto plan = planFlashRange (sectors, 0, 0, 0x1000, 0x3000);   // from byte 0x2000, 0x3000 bytes
    EXPECT_TRUE (plan.ok);
    EXPECT_EQ (plan.endSectorIndex, 3);
    EXPECT_EQ (plan.endAddress, 0x6000);
    EXPECT_EQ (plan.plannedLength, 0x3000);

    // Starts at sector 8, the first large one. Only 0x40000 bytes remain up to the end of the
    // flash at 0x50000, so the 1 MiB file is cut to that.
    plan = planFlashRange (sectors, 0, 0, 0x8000, 0x100000);
    EXPECT_TRUE (plan.ok);
    EXPECT_EQ (plan.endSectorIndex, 12);
    EXPECT_EQ (plan.endAddress, 0x50000);
    EXPECT_EQ (plan.plannedLength, 0x40000);

    EXPECT_FALSE (planFlashRange ({}, 0, 0, 0, 0x10000).ok);
}
