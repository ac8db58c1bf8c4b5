// The whole update planned ahead: every step inside the driver's sector
// table, and no pass undoing what an earlier one wrote.

#include "update/FlashPlanCheck.h"
#include "update/JobBuilders.h"

#include <gtest/gtest.h>

namespace
{
const std::string driver = "Drivers/flash.bin";
const std::string firmware = "/fw/QM750.bin";

std::vector<FlashSector> sectorsOf (int count, int size)
{
    std::vector<FlashSector> sectors;
    for (int i = 0; i < count; ++i)
        sectors.push_back ({ i * size, size });
    return sectors;
}

UpdatePaths paths()
{
    UpdatePaths p;
    p.compareTempPath = "QxrDoc/Comparetemp.rom";
    return p;
}

/** One pass of the erase-only chip, as the update builds it: erase the range, then write it. */
StepList eraseOnlyPass (const std::vector<FlashSector>& sectors, int fileSize, int fileOffsetWords, int page)
{
    const auto plan = planFlashRange (sectors, 0, fileOffsetWords, 0, fileSize);
    auto steps = eraseSteps (plan, driver, page);
    steps.append (writeSteps (plan, paths(), driver, firmware, page));
    return steps;
}

/** Both passes of an image on the erase-only chip: from 0 into page 0, from 32 MiB into page 0x400. */
std::vector<StepList> eraseOnlyPasses (const std::vector<FlashSector>& sectors, int fileSize)
{
    return { eraseOnlyPass (sectors, fileSize, 0, 0), eraseOnlyPass (sectors, fileSize, 0x1000000, 0x400) };
}

JobStep writeOf (const std::string& path, int page, int fileOffsetBytes, int startBytes, int lengthBytes)
{
    return { JobStepKind::writeRegionNoErase, path, page, fileOffsetBytes / 2, startBytes / 2, lengthBytes / 2 };
}

TEST (FlashPlanCheck, passesStayInsideTheTableAndNeverUndoEachOther)
{
    const auto table192 = sectorsOf (0x600, 0x20000);   // 192 MiB, the table a full image asks for
    const auto table288 = sectorsOf (0x900, 0x20000);

    struct Row
    {
        const char* name;
        std::vector<StepList> passes;
        std::vector<FlashSector> sectors;
        bool sound;
    };

    const Row rows[] {
        { "64MiBImageOnTheEraseOnlyChip", eraseOnlyPasses (table192, 0x4000000), table192, true },
        { "48MiBImageOnTheEraseOnlyChip", eraseOnlyPasses (table192, 0x3000000), table192, true },
        // The second pass starts at 128 MiB and runs far past the end of the table.
        { "192MiBImageSecondPassPastTheTable", eraseOnlyPasses (table192, 0xC000000), table192, false },
        // Inside a larger table, the second pass writes file bytes from 32 MiB
        // over what the first pass wrote from 128 MiB.
        { "192MiBImageSecondPassOverTheFirst", eraseOnlyPasses (table288, 0xC000000), table288, false },
        { "laterPassRewritesTheSameBytes",
          { { writeOf (firmware, 0, 0, 0, 0x40000) }, { writeOf (firmware, 1, 0x20000, 0, 0x20000) } }, table192, true },
        { "laterPassWritesOtherBytesThere",
          { { writeOf (firmware, 0, 0, 0, 0x40000) }, { writeOf (firmware, 1, 0, 0, 0x20000) } }, table192, false },
        { "laterPassWritesAnotherFileThere",
          { { writeOf (firmware, 0, 0, 0, 0x40000) }, { writeOf ("boot2.bin", 0, 0, 0x20000, 0x20000) } }, table192, false },
        { "laterEraseOverAnEarlierWrite",
          { { writeOf (firmware, 0, 0, 0, 0x40000) }, { { JobStepKind::eraseOnly, {}, 0, 0, 0x10000, 0x20000 } } }, table192, false },
        { "aWriteOverAnEarlierEraseIsWhatErasingIsFor",
          { { { JobStepKind::eraseOnly, {}, 0, 0, 0, 0x20000 } }, { writeOf (firmware, 0, 0, 0, 0x40000) } }, table192, true },
        { "aStepStartingAtTheEndOfTheTable",
          { { writeOf (firmware, 0, 0, 0x300000, 0x20000) } }, sectorsOf (24, 0x20000), false },
        { "aReadBackOnAPagePastTheTable",
          { { { JobStepKind::readBack, "back.rom", 0x30, 0, 0x10000 } } }, sectorsOf (24, 0x20000), false },
        { "aBlockCutAtTheEndOfTheTable",
          { { writeOf (firmware, 0, 0x3E0000, 0x3E0000, 0x20000) } }, sectorsOf (63, 0x10000), true },
        { "noTable", { { writeOf (firmware, 0, 0, 0, 0x20000) } }, {}, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (flashPlanIsSound (row.passes, row.sectors, firmware), row.sound);
    }
}
} // namespace
