/*
 * Checks the step lists that the job builders make from a flash plan. Each step is turned into a
 * line of text, so a whole job can be compared with the expected lines, order included. A firmware
 * block is four steps: upload the driver, write, read back, compare. Write, erase and read-back
 * positions are in 16-bit words, but the compare offset is in bytes. The tests cover the board
 * jobs, the small job and the separate erase and write jobs, then failed plans and a job of
 * thousands of steps.
 */
#include "update/JobBuilders.h"

#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    const std::string driver = "Drivers/flash.bin";
    const std::string firmware = "/fw/QM310.bin";

    UpdatePaths supportPaths()
    {
        // Each path is different, so a builder that picks the wrong support file shows up in the
        // text.
        UpdatePaths p;
        p.boot2Path = "QxrDoc/boot2.bin";
        p.flashProgrammerPath = "QxrDoc/flashpgm.bin";
        p.specialPath = "QxrDoc/Special.bin";
        p.special808Path = "QxrDoc/Special808.bin";
        p.special808_1600Path = "QxrDoc/Special808_1600.bin";
        p.compareTempPath = "QxrDoc/Comparetemp.rom";
        return p;
    }

    /** A 64 KiB-sector flash of 1 MiB, planned for a file of fileSize bytes from address 0. */
    FlashRangePlan planFor (int fileSize, int fileOffsetWords = 0)
    {
        std::vector<FlashSector> sectors;
        for (int i = 0; i < 16; ++i)
            sectors.push_back ({ i * 0x10000, 0x10000 });
        // Length 0 plans everything from the offset to the end of the file.
        return planFlashRange (sectors, 0, fileOffsetWords, 0, fileSize);
    }

    std::string hex (int value)
    {
        std::ostringstream out;
        out << "0x" << std::hex << value;
        return out.str();
    }

    std::string describe (const JobStep& s)
    {
        // Prints the first count parameters. Each kind shows only those listed for it below, so a
        // stray value in another parameter goes unnoticed by these tests.
        const auto numbers = [&s] (int count)
        {
            const int p[] { s.p1, s.p2, s.p3, s.p4 };
            std::string text;
            for (int i = 0; i < count; ++i)
                text += " " + hex (p[i]);
            return text;
        };

        // There is no default label, so a compiler that warns about unhandled enum values can
        // point out a new kind that has no text here.
        switch (s.kind)
        {
            case JobStepKind::upload:             return "Upload " + s.path;
            case JobStepKind::start:              return "Start" + numbers (1);
            case JobStepKind::writeRegion:        return "WriteRegion " + s.path + numbers (4);
            case JobStepKind::writeZeros:         return "WriteZeros" + numbers (4);
            case JobStepKind::readBack:           return "ReadBack " + s.path + numbers (3);
            case JobStepKind::compare:            return "Compare " + s.path + numbers (1) + " " + s.path2;
            case JobStepKind::eraseOnly:          return "EraseOnly" + numbers (4);
            case JobStepKind::writeRegionNoErase: return "WriteRegionNoErase " + s.path + numbers (4);
            case JobStepKind::none:               break;
        }

        return "none";
    }

    std::vector<std::string> describe (const StepList& steps)
    {
        std::vector<std::string> lines;
        for (const auto& s : steps)
            lines.push_back (describe (s));
        return lines;
    }

    /** The four steps of a firmware block at byte b of page 0. */
    std::vector<std::string> block (int b, int page = 0)
    {
        // b is a byte offset and is halved for the write and read-back. Block 0x60000 is written
        // at word 0x30000 from the same place in the file, but compared at 0x60000. Its length of
        // 0x10000 words is 128 KiB, the distance between blocks.
        const auto compareTemp = supportPaths().compareTempPath;
        return { "Upload " + driver,
                 "WriteRegion " + firmware + " " + hex (page) + " " + hex (b / 2) + " " + hex (b / 2) + " 0x10000",
                 "ReadBack " + compareTemp + " " + hex (page) + " " + hex (b / 2) + " 0x10000",
                 "Compare " + firmware + " " + hex (b) + " " + compareTemp };
    }

    std::vector<std::string> joined (std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }
}

TEST (JobBuilders, qxr571WritesBootAreaThenAscendingBlocksThenTheFirstThree)
{
    const auto steps = qxr571UpdateSteps (planFor (0xA0000), supportPaths(), driver, firmware, 2);

    // The opening steps write inside the first three blocks: zeros at bytes 0xF000 and 0x3F000,
    // and boot2.bin at byte 0x40000. Those blocks come last, so firmware ends up over all three
    // places. Writing them earlier would leave the zeros and the boot image in the flash. Within
    // the three, 0x20000 comes before 0 and 0x40000.
    const auto expected = joined ({
        { "Upload " + driver,
          "WriteRegion QxrDoc/boot2.bin 0x2 0x0 0x20000 0x8000",
          "Upload " + driver,
          "WriteZeros 0x2 0x0 0x7800 0x800",
          "Upload " + driver,
          "WriteZeros 0x2 0x0 0x1f800 0x800",
          "Upload QxrDoc/Special.bin",
          "Start 0x2" },
        block (0x60000, 2), block (0x80000, 2), block (0x20000, 2), block (0, 2), block (0x40000, 2) });

    EXPECT_EQ (describe (steps), expected);
}

TEST (JobBuilders, boardJobsAlwaysWriteTheFirstThreeBlocks)
{
    // A file of 0x50000 bytes ends before 0x60000, so no ascending blocks come between the opening
    // steps and the last three.
    const auto steps = describe (qxr571UpdateSteps (planFor (0x50000), supportPaths(), driver, firmware, 0));

    // Eight opening steps and three blocks of four. It has to be an ASSERT, because begin() + 8
    // below is invalid on a shorter list.
    ASSERT_EQ (steps.size(), 8u + 3 * 4);
    EXPECT_EQ (std::vector<std::string> (steps.begin() + 8, steps.end()),
               joined ({ block (0x20000), block (0), block (0x40000) }));
}

TEST (JobBuilders, qxr514UsesTheFlashProgrammerOneZeroBlockAndTheChosenSpecialImage)
{
    for (const bool use1600 : { false, true })
    {
        const auto steps = qxr514UpdateSteps (planFor (0x80000), supportPaths(), driver, firmware, 0, use1600);

        // Six opening steps here, as there is only one block of zeros. The file ends at 0x80000,
        // which leaves 0x60000 as the single block before the last three.
        const auto expected = joined ({
            { "Upload " + driver,
              "WriteRegion QxrDoc/flashpgm.bin 0x0 0x0 0x20000 0x8000",
              "Upload " + driver,
              "WriteZeros 0x0 0x0 0x7800 0x800",
              std::string ("Upload ") + (use1600 ? "QxrDoc/Special808_1600.bin" : "QxrDoc/Special808.bin"),
              "Start 0x0" },
            block (0x60000), block (0x20000), block (0), block (0x40000) });

        EXPECT_EQ (describe (steps), expected) << use1600;
    }
}

TEST (JobBuilders, missingSpecialImageIsFoundBeforeBuilding)
{
    updatetest::TempFolder folder;
    auto paths = supportPaths();
    paths.specialPath = folder.write ("Special.bin", { 1 });
    paths.special808Path = folder.write ("Special808.bin", { 1 });
    // Only named, never written, so the lookup for the 1600 board has to fail while the other two
    // succeed.
    paths.special808_1600Path = folder.path ("Special808_1600.bin");

    EXPECT_TRUE (specialImageExists (qxr571SpecialImage (paths)));
    EXPECT_TRUE (specialImageExists (qxr514SpecialImage (paths, false)));
    EXPECT_FALSE (specialImageExists (qxr514SpecialImage (paths, true)));   // code 51 for a 1600 board
    EXPECT_FALSE (specialImageExists (""));
}

TEST (JobBuilders, smallJobWritesBlocksFromZeroBelowTheEnd)
{
    // The end lies in the middle of block 0x40000, which is still included; 0x60000 is not below
    // the end. This job has no opening steps.
    const auto plan = planFor (0x50000);
    ASSERT_EQ (plan.endAddress, 0x50000);

    EXPECT_EQ (describe (smallUpdateSteps (plan, supportPaths(), driver, firmware, 0)),
               joined ({ block (0), block (0x20000), block (0x40000) }));
}

TEST (JobBuilders, eraseJobCoversTheRangeInHalfMegabyteSteps)
{
    const auto steps = eraseSteps (planFor (0xA0000), driver, 3);

    // One upload serves all the erases. Each covers 0x20000 words, or 0x40000 bytes, so three are
    // needed to reach 0xA0000; the last starts at byte 0x80000.
    EXPECT_EQ (describe (steps), (std::vector<std::string> {
        "Upload " + driver,
        "EraseOnly 0x3 0x0 0x0 0x20000",
        "EraseOnly 0x3 0x0 0x20000 0x20000",
        "EraseOnly 0x3 0x0 0x40000 0x20000" }));
}

TEST (JobBuilders, writeJobReadsTheFileFromItsOffsetAndWritesFromTheStartOfThePage)
{
    std::vector<FlashSector> sectors;
    for (int i = 0; i < 512; ++i)
        sectors.push_back ({ i * 0x20000, 0x20000 });
    // The offset of 0x1000000 words is byte 0x2000000, which leaves 0x40000 bytes of the file: two
    // blocks.
    const auto plan = planFlashRange (sectors, 0, 0x1000000, 0, 0x2040000);
    ASSERT_TRUE (plan.ok);
    ASSERT_EQ (plan.fileOffset, 0x2000000);

    const auto steps = writeSteps (plan, supportPaths(), driver, firmware, 0x400);

    const auto compareTemp = supportPaths().compareTempPath;
    // File and flash positions differ here: the file is read from word 0x1000000 on, while the
    // flash is written from word 0 of page 0x400. The compare uses the file's byte offset, so the
    // second block is checked at 0x2020000.
    EXPECT_EQ (describe (steps), (std::vector<std::string> {
        "Upload " + driver,
        "WriteRegionNoErase " + firmware + " 0x400 0x1000000 0x0 0x10000",
        "ReadBack " + compareTemp + " 0x400 0x0 0x10000",
        "Compare " + firmware + " 0x2000000 " + compareTemp,
        "Upload " + driver,
        "WriteRegionNoErase " + firmware + " 0x400 0x1010000 0x10000 0x10000",
        "ReadBack " + compareTemp + " 0x400 0x10000 0x10000",
        "Compare " + firmware + " 0x2020000 " + compareTemp }));
}

TEST (JobBuilders, aFailedPlanBuildsNothing)
{
    // 0x8000 words is 0x10000 bytes, exactly the file size, so nothing is left to write.
    const auto failed = planFor (0x10000, 0x8000);   // offset at the end of the file
    ASSERT_FALSE (failed.ok);

    EXPECT_TRUE (qxr571UpdateSteps (failed, supportPaths(), driver, firmware, 0).empty());
    EXPECT_TRUE (qxr514UpdateSteps (failed, supportPaths(), driver, firmware, 0, true).empty());
    EXPECT_TRUE (smallUpdateSteps (failed, supportPaths(), driver, firmware, 0).empty());
    EXPECT_TRUE (eraseSteps (failed, driver, 0).empty());
    EXPECT_TRUE (writeSteps (failed, supportPaths(), driver, firmware, 0).empty());
}

TEST (JobBuilders, aLargeJobIsHeldAsRunsAndReadsLikeItsStepsInAnyOrder)
{
    // 192 MiB from file offset 32 MiB into page 0x400: 1280 blocks of four steps.
    std::vector<FlashSector> sectors;
    for (int i = 0; i < 0x600; ++i)
        sectors.push_back ({ i * 0x20000, 0x20000 });
    // The file is 192 MiB, so 160 MiB remain after the offset: 0xA000000 / 0x20000 = 1280 blocks.
    const auto plan = planFlashRange (sectors, 0, 0x1000000, 0, 0xC000000);
    ASSERT_TRUE (plan.ok);

    auto steps = eraseSteps (plan, driver, 0x400);
    // One upload and 640 erases of 0x40000 bytes, 641 steps in all; the write steps start at this
    // index.
    const auto erases = steps.size();
    steps.append (writeSteps (plan, supportPaths(), driver, firmware, 0x400));
    ASSERT_EQ (steps.size(), erases + 4 * 1280);

    // Starts with the last block and jumps back and forth, so a lookup that relied on the position
    // read before would fail.
    for (const int k : { 1279, 0, 640, 1 })
    {
        SCOPED_TRACE (k);
        const auto at = erases + 4 * (std::size_t) k;
        // The block's byte position in the flash; the file position is 0x2000000 further on. For k
        // = 1279 that is 0x9FE0000 in the flash and 0xBFE0000 in the file, whose last 128 KiB it
        // covers.
        const auto a = k * 0x20000;
        EXPECT_EQ (describe (steps[at]), "Upload " + driver);
        EXPECT_EQ (describe (steps[at + 1]), "WriteRegionNoErase " + firmware + " 0x400 " + hex ((0x2000000 + a) / 2) + " " + hex (a / 2) + " 0x10000");
        EXPECT_EQ (describe (steps[at + 2]), "ReadBack " + supportPaths().compareTempPath + " 0x400 " + hex (a / 2) + " 0x10000");
        EXPECT_EQ (describe (steps[at + 3]), "Compare " + firmware + " " + hex (0x2000000 + a) + " " + supportPaths().compareTempPath);
    }

    // The upload takes index 0, so the last erase is number erases - 2 = 639, counted from 0.
    EXPECT_EQ (describe (steps[erases - 1]), "EraseOnly 0x400 0x0 " + hex ((int) (erases - 2) * 0x20000) + " 0x20000");
    // Unlike with a std::vector, indexing one past the end is defined here and gives a step of
    // kind none.
    EXPECT_EQ (steps[steps.size()].kind, JobStepKind::none);   // past the end: no step
    EXPECT_EQ (steps.toVector().size(), steps.size());
}
