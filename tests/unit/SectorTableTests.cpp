// The one decoder of a driver file's sector table, read by the link's rule
// (upload) and by the driver choice's rule (driverCheck), side by side.

#include "update/SectorTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Descriptors = std::vector<std::pair<int, int>>;   // (size in KiB, count as stored)

/** 16 bytes of program, the descriptors, then the zero descriptor unless left out. */
Bytes tableFile (const Descriptors& descriptors, bool endDescriptor = true)
{
    Bytes file (16, 0x4E);
    // A descriptor takes four bytes, size then count, low byte first: { 128, 7 } is stored as 80
    // 00 07 00.
    for (const auto& [sizeKiB, count] : descriptors)
        file.insert (file.end(), { std::uint8_t (sizeKiB), std::uint8_t (sizeKiB >> 8),
                                   std::uint8_t (count), std::uint8_t (count >> 8) });
    if (endDescriptor)
        file.insert (file.end(), { 0, 0, 0, 0 });
    return file;
}

// The reader keeps a reference, so the file must outlive it. A read over the end returns the bytes
// that are there, 2 for a request of 4 at offset 18 of 20, and one past the end returns 0; the
// decoder learns of a cut file only from that count.
SectorTableReader readerOf (const Bytes& file)
{
    return [&file] (std::uint64_t offset, std::uint8_t* dest, std::size_t count) -> std::size_t
    {
        if (offset >= file.size())
            return 0;
        const auto n = std::min<std::size_t> (count, file.size() - (std::size_t) offset);
        std::memcpy (dest, file.data() + offset, n);
        return n;
    };
}

Descriptors repeated (std::pair<int, int> descriptor, int times)
{
    return Descriptors ((std::size_t) times, descriptor);
}

struct Outcome
{
    bool valid;
    int sectors;   // the sectors of a valid table, or those counted before a refusal
};

struct TableCase
{
    const char* name;
    Bytes file;
    Outcome upload, driverCheck;
};

// Where the rules part: upload ends at a zero count, driverCheck passes over it. A count of 0xFFFF
// adds nothing under driverCheck, while upload fills up to 8192 sectors. Sectors of 64 KiB reach
// 512 MiB at 8192; one more makes driverCheck refuse the table, while upload keeps what fits.
// Zero-sized sectors count for driverCheck alone. Upload stops after 4096 descriptors, needs at
// least one sector, and accepts a missing end descriptor.
const TableCase tableCases[] = {
    { "plainTable",              tableFile ({ { 64, 2 }, { 128, 7 } }),            { true, 9 },    { true, 9 } },
    { "zeroCountWithASize",      tableFile ({ { 64, 2 }, { 128, 0 }, { 64, 1 } }), { true, 2 },    { true, 3 } },
    { "countWithTheTopBitSet",   tableFile ({ { 64, 2 }, { 64, 0xFFFF } }),        { true, 8192 }, { true, 2 } },
    { "zeroSizedSectors",        tableFile ({ { 0, 3 }, { 64, 1 } }),              { true, 1 },    { true, 4 } },
    { "noSectors",               tableFile ({}),                                   { false, 0 },   { true, 0 } },
    { "fileEndsBeforeTheEnd",    tableFile ({ { 64, 2 } }, false),                 { true, 2 },    { false, 2 } },
    { "pastTheFlashEnd",         tableFile ({ { 64, 8192 }, { 64, 1 }, { 1, 1 } }), { true, 8192 }, { false, 8192 } },
    { "moreThan4096Descriptors", tableFile (repeated ({ 1, 1 }, 4097)),            { true, 4096 }, { true, 4097 } },
};

// A refused table must hand out no sectors but still report how many it had counted.
void expectOutcome (const SectorTable& table, const Outcome& expected)
{
    EXPECT_EQ (table.valid, expected.valid);
    EXPECT_EQ (table.counted, expected.sectors);

    if (! expected.valid)
    {
        EXPECT_TRUE (table.sectors.empty());
        return;
    }

    // Leaves only this helper on failure, so the other rule is still checked.
    ASSERT_EQ ((int) table.sectors.size(), expected.sectors);
    long long next = 0;
    // Sectors must lie end to end from 0: each start is the sum of the sizes before it, and the
    // final sum is the space the table takes.
    for (const auto& sector : table.sectors)
    {
        EXPECT_EQ (sector.start, next);
        next += sector.size;
    }
    EXPECT_LE (next, maxFlashBytes);
}
} // namespace

class SectorTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P (SectorTableTest, BothRulesReadTheSameFile)
{
    const auto& c = GetParam();
    const auto read = readerOf (c.file);

    {
        // Both rules fail at the same lines inside expectOutcome, so the trace tells which one it
        // was. The braces end it before the next rule.
        SCOPED_TRACE ("upload");
        expectOutcome (readSectorTable (read, SectorTableRule::upload), c.upload);
    }
    {
        SCOPED_TRACE ("driverCheck");
        expectOutcome (readSectorTable (read, SectorTableRule::driverCheck), c.driverCheck);
    }
}

INSTANTIATE_TEST_SUITE_P (SectorTables, SectorTableTest, ::testing::ValuesIn (tableCases),
                          [] (const ::testing::TestParamInfo<TableCase>& row) { return std::string (row.param.name); });

TEST (SectorTable, TheDriverCheckEndsJustPastTheZeroDescriptorAndSizesAreInKiB)
{
    const auto file = tableFile ({ { 8, 2 }, { 64, 1 } });
    const auto table = readSectorTable (readerOf (file), SectorTableRule::driverCheck);

    ASSERT_TRUE (table.valid);
    // 16 program bytes, two descriptors and the end descriptor: 28.
    EXPECT_EQ (table.endOffset, 16u + 3 * 4);
    ASSERT_EQ (table.sectors.size(), 3u);
    // Two sectors of 8 KiB come first, so the second starts at 8192 and the 64 KiB one at 16384.
    EXPECT_EQ (table.sectors[1].start, 8192);
    EXPECT_EQ (table.sectors[2].start, 16384);
    EXPECT_EQ (table.sectors[2].size, 65536);
}
