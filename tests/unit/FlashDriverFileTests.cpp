/*
 * Checks how loadFlashDriverFile turns a driver file into a sector table and two names, and what
 * it leaves behind when it fails. The helpers assemble such files byte by byte: program bytes,
 * descriptor words closed by a zero word, then two 16-byte identifiers. Most failure tests start
 * from an info filled by an earlier driver, so they can tell kept values from replaced ones. The
 * return value is 0 for success and 1 for failure.
 */
#include "update/FlashDriverFile.h"

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

using updatetest::Bytes;
using updatetest::TempFolder;

namespace
{
    std::uint32_t descriptor (int count, int sizeKiB)
    {
        // The count sits in the upper 16 bits and the size in KiB in the lower 16. So (8, 8) gives
        // 0x00080008, and (-3, 8) gives 0xFFFD0008, the count in two's complement.
        return (static_cast<std::uint32_t> (static_cast<std::uint16_t> (count)) << 16) | static_cast<std::uint16_t> (sizeKiB);
    }

    Bytes identifier (const std::string& name, std::uint8_t pad = 0xFF)
    {
        Bytes bytes (name.begin(), name.end());
        // Fixes the field at 16 bytes: shorter names are padded, longer ones would be cut.
        bytes.resize (16, pad);
        return bytes;
    }

    /** 16 bytes of program, the descriptors, the zero word, both identifiers, some program. */
    Bytes driverFile (const std::vector<std::uint32_t>& descriptors, const Bytes& board, const Bytes& chip)
    {
        Bytes file (16, 0x5C);

        // Each word goes out lowest byte first, so 0x00FF0040 becomes 40 00 FF 00.
        for (auto word : descriptors)
            for (int shift = 0; shift < 32; shift += 8)
                file.push_back (static_cast<std::uint8_t> (word >> shift));

        file.insert (file.end(), 4, 0);
        file.insert (file.end(), board.begin(), board.end());
        file.insert (file.end(), chip.begin(), chip.end());
        file.insert (file.end(), 64, 0x77);
        return file;
    }

    // 8 sectors of 8 KiB fill the first 64 KiB, then 255 of 64 KiB follow: 263 sectors ending at
    // 16 MiB.
    const Bytes standardDriver = driverFile ({ descriptor (8, 8), descriptor (255, 64) },
                                             identifier ("QXR514"), identifier ("S29GL256x2_R"));

    /** Info as left by an earlier, good driver: a 2-sector table and names. */
    FlashDriverInfo earlierDriver()
    {
        FlashDriverInfo info;
        info.boardId = "OLD-BOARD";
        info.chipId = "OLD-CHIP";
        info.path = "earlier.bin";
        info.sectorCount = 2;
        info.sectors = { { 0, 0x20000 }, { 0x20000, 0x20000 } };
        return info;
    }

    // Leaves out path and sectorCount, since a failed load may already have changed those two;
    // callers check them where it matters.
    void expectEarlierTableAndNames (const FlashDriverInfo& info)
    {
        EXPECT_EQ (info.boardId, "OLD-BOARD");
        EXPECT_EQ (info.chipId, "OLD-CHIP");
        // Guards the index below. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_EQ (info.sectors.size(), 2u);
        EXPECT_EQ (info.sectors[1].start, 0x20000);
    }
}

TEST (FlashDriverFile, readsSectorTableContiguousFromZeroAndTrimsIdentifiers)
{
    TempFolder folder;
    const auto path = folder.write ("driver.bin", standardDriver);
    FlashDriverInfo info;

    ASSERT_EQ (loadFlashDriverFile (info, path), 0);
    EXPECT_EQ (info.path, path);
    EXPECT_EQ (info.boardId, "QXR514");
    EXPECT_EQ (info.chipId, "S29GL256x2_R");
    EXPECT_EQ (info.sectorCount, 263);
    ASSERT_EQ (info.sectors.size(), 263u);
    EXPECT_EQ (info.sectors[0].start, 0);
    EXPECT_EQ (info.sectors[0].size, 8192);
    EXPECT_EQ (info.sectors[7].start, 7 * 8192);
    EXPECT_EQ (info.sectors[8].start, 65536);
    EXPECT_EQ (info.sectors[8].size, 65536);
    // The last sector ends at 256 * 65536 bytes, which shows that no gap or overlap crept in where
    // the sector size changes.
    EXPECT_EQ (info.sectors.back().start + info.sectors.back().size, 65536 + 255 * 65536);
}

TEST (FlashDriverFile, zeroOrNegativeCountsAddNothingButOnlyAZeroWordEndsTheList)
{
    TempFolder folder;
    // (0, 64) is the word 0x00000040: it adds no sector but is not zero, so reading goes on. The
    // count of -3 takes nothing away either, which leaves 2 + 1 = 3 sectors.
    const auto path = folder.write ("driver.bin",
        driverFile ({ descriptor (0, 64), descriptor (2, 4), descriptor (-3, 8), descriptor (1, 128) },
                    identifier ("B"), identifier ("C")));
    FlashDriverInfo info;

    ASSERT_EQ (loadFlashDriverFile (info, path), 0);
    ASSERT_EQ (info.sectorCount, 3);
    ASSERT_EQ (info.sectors.size(), 3u);
    EXPECT_EQ (info.sectors[1].start, 4096);
    EXPECT_EQ (info.sectors[2].start, 8192);
    EXPECT_EQ (info.sectors[2].size, 128 * 1024);
}

TEST (FlashDriverFile, firstDescriptorZeroGivesAnEmptyTable)
{
    TempFolder folder;
    auto info = earlierDriver();

    // The zero word comes straight after the 16 program bytes. That is a success, so the two
    // earlier sectors must be gone rather than kept.
    ASSERT_EQ (loadFlashDriverFile (info, folder.write ("d.bin", driverFile ({}, identifier ("QXR571"), identifier ("X")))), 0);
    EXPECT_EQ (info.sectorCount, 0);
    EXPECT_TRUE (info.sectors.empty());
    EXPECT_EQ (info.boardId, "QXR571");
}

TEST (FlashDriverFile, identifierTrimming)
{
    // Two inputs need care in C++: the string with a zero byte gets an explicit length, as it
    // would otherwise end at the zero, and "\xFF" is split from "C" because the escape would
    // swallow the C as another hex digit.
    struct Case { Bytes bytes; std::string name; };
    const Case cases[] {
        { identifier ("QXR514"), "QXR514" },
        { identifier (""), "" },                                     // sixteen 0xFF
        { identifier ("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP" },     // no padding: all sixteen
        { identifier ("AB\xFF" "C"), "AB\xFF" "C" },                 // only trailing 0xFF goes
        { identifier (std::string ("AB\0CD", 5)), "AB" },            // a zero byte ends the name
        { identifier ("QXR", 0x00), "QXR" },                         // zero padding
    };

    for (const auto& c : cases)
        EXPECT_EQ (trimDriverIdentifier (c.bytes.data()), c.name);
}

TEST (FlashDriverFile, emptyOrMissingPathFailsAndChangesNothing)
{
    TempFolder folder;

    for (const auto& path : { std::string(), folder.path ("missing.bin") })
    {
        auto info = earlierDriver();
        EXPECT_EQ (loadFlashDriverFile (info, path), 1);
        // Here even the path stays, unlike with a truncated file, where the new path is already
        // stored when the load fails.
        EXPECT_EQ (info.path, "earlier.bin");
        EXPECT_EQ (info.sectorCount, 2);
        expectEarlierTableAndNames (info);
    }
}

TEST (FlashDriverFile, aFolderInPlaceOfAFileFails)
{
    TempFolder folder;
    auto info = earlierDriver();

    EXPECT_EQ (loadFlashDriverFile (info, folder.path ("")), 1);
    expectEarlierTableAndNames (info);
}

TEST (FlashDriverFile, everyTruncationFailsAndKeepsTheEarlierTable)
{
    TempFolder folder;
    // The descriptors end at byte 28 and the identifiers at byte 60, so the loop tries each length
    // from 0 to 59.
    const auto descriptorsEnd = 16 + 3 * 4;   // two descriptors and the zero word
    const auto identifiersEnd = descriptorsEnd + 32;

    for (std::size_t length = 0; length < static_cast<std::size_t> (identifiersEnd); ++length)
    {
        SCOPED_TRACE (length);
        const auto path = folder.write ("cut.bin", Bytes (standardDriver.begin(), standardDriver.begin() + static_cast<std::ptrdiff_t> (length)));
        auto info = earlierDriver();

        EXPECT_EQ (loadFlashDriverFile (info, path), 1);
        expectEarlierTableAndNames (info);
        EXPECT_EQ (info.path, path);

        // From 28 bytes on, the zero word has been read and the count is complete at 8 + 255; only
        // the identifiers are cut. Below that, the count depends on how many descriptors were
        // whole, so just its upper bound is checked.
        if (length >= static_cast<std::size_t> (descriptorsEnd))
            EXPECT_EQ (info.sectorCount, 263);   // counted, though the table stays the old one
        else
            EXPECT_LE (info.sectorCount, 263);
    }

    auto info = earlierDriver();
    // 60 bytes are enough: the program bytes after the identifiers are not required.
    EXPECT_EQ (loadFlashDriverFile (info, folder.write ("whole.bin", Bytes (standardDriver.begin(), standardDriver.begin() + identifiersEnd))), 0);
}

TEST (FlashDriverFile, aFlashBeyond512MiBOrTooManySectorsIsRefused)
{
    struct Case { std::vector<std::uint32_t> descriptors; int result; };
    // The limits work separately. 8192 * 64 KiB is exactly 512 MiB and passes. The last row adds
    // up to 0 bytes, so only a limit on the number of sectors can refuse its 17 * 32767 entries.
    // The largest descriptor comes to almost 2 TiB, far more than 32 bits of bytes can hold.
    const Case cases[] {
        { { descriptor (8192, 64) }, 0 },                             // exactly 512 MiB
        { { descriptor (8192, 64), descriptor (1, 1) }, 1 },          // one KiB more
        { { descriptor (32767, 65535) }, 1 },                         // the largest descriptor
        { std::vector<std::uint32_t> (17, descriptor (32767, 0)), 1 } // 557039 empty sectors
    };
    TempFolder folder;

    for (const auto& c : cases)
    {
        auto info = earlierDriver();
        const auto path = folder.write ("big.bin", driverFile (c.descriptors, identifier ("B"), identifier ("C")));

        EXPECT_EQ (loadFlashDriverFile (info, path), c.result);

        if (c.result == 1)
            expectEarlierTableAndNames (info);
    }
}

TEST (FlashDriverFile, aSecondFileReplacesNamesPathAndTable)
{
    TempFolder folder;
    FlashDriverInfo info;
    ASSERT_EQ (loadFlashDriverFile (info, folder.write ("a.bin", standardDriver)), 0);

    const auto second = folder.write ("b.bin", driverFile ({ descriptor (4, 128) }, identifier ("QXR571"), identifier ("CHIP2")));
    ASSERT_EQ (loadFlashDriverFile (info, second), 0);

    EXPECT_EQ (info.path, second);
    EXPECT_EQ (info.boardId, "QXR571");
    EXPECT_EQ (info.chipId, "CHIP2");
    // 4 and not 267: the second load replaces the table instead of adding to it.
    EXPECT_EQ (info.sectorCount, 4);
    ASSERT_EQ (info.sectors.size(), 4u);
    EXPECT_EQ (info.sectors[3].start, 3 * 128 * 1024);
}
