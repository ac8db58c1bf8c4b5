/*
 * Builds the ordered step lists for updating, erasing and writing flash without touching the
 * device itself. The builders take a finished FlashRangePlan and return an empty list when it is
 * not ok. Board updates put the boot-area steps first and then the firmware blocks; the small
 * update consists of blocks alone. Repeated blocks are stored as one run with a count, which
 * countBelow derives from the end of the plan.
 */
#include "update/JobBuilders.h"

#include "update/FileBytes.h"

#include <cstdint>
#include <limits>

namespace
{
    // Each Bytes constant is twice its Words partner and must stay so: words go into the write,
    // read and erase steps, bytes into the block counts and compare offsets.
    constexpr int blockBytes = 0x20000;
    constexpr int blockWords = 0x10000;
    constexpr int eraseBytes = 0x40000;
    constexpr int eraseWords = 0x20000;
    constexpr int bootImageAddress = 0x20000;
    constexpr int bootImageWords = 0x8000;
    constexpr int zeroBlockWords = 0x800;

    // The meaning of p1 to p4 depends on the kind. For the region writes they are page, file
    // offset, flash address and length, the last three in words.
    JobStep step (JobStepKind kind, const std::string& path, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0)
    {
        JobStep s;
        s.kind = kind;
        s.path = path;
        s.p1 = p1;
        s.p2 = p2;
        s.p3 = p3;
        s.p4 = p4;
        return s;
    }

    JobStep compare (const std::string& firmwarePath, int offsetBytes, const std::string& readBackPath)
    {
        auto s = step (JobStepKind::compare, firmwarePath, offsetBytes);
        s.path2 = readBackPath;
        return s;
    }

    /** Firmware blocks at bytes b = first, first + 0x20000, ... (count of them):
        Upload(driver), WriteRegion(firmware, page, b/2, b/2, 0x10000),
        ReadBack(compareTemp, page, b/2, 0x10000), Compare(firmware, b, compareTemp). */
    void addFirmwareBlocks (StepList& steps, const UpdatePaths& paths, const std::string& driverPath,
                            const std::string& firmwarePath, int page, int first, int count)
    {
        // The second braces hold what p1 to p4 grow by from one block to the next. Starting at
        // byte 0x60000, the write uses word 0x30000 and then 0x40000, while the compare uses byte
        // 0x60000 and then 0x80000. The read-back file is the same for each block, so a block must
        // be compared before the next one is read. first has to be even for the halving to be
        // exact.
        steps.addRun ({ { step (JobStepKind::upload, driverPath), {} },
                        { step (JobStepKind::writeRegion, firmwarePath, page, first / 2, first / 2, blockWords), { 0, blockWords, blockWords, 0 } },
                        { step (JobStepKind::readBack, paths.compareTempPath, page, first / 2, blockWords), { 0, blockWords, 0, 0 } },
                        { compare (firmwarePath, first, paths.compareTempPath), { blockBytes, 0, 0, 0 } } },
                      count);
    }

    /** How many steps of stride bytes from `from` start below `end`. */
    int countBelow (std::int64_t from, std::int64_t end, std::int64_t stride)
    {
        // Division rounded up, so a partly covered block counts in full: from 0x60000 to 0xB0000
        // with stride 0x20000 gives 3. The 64-bit sum cannot overflow when end is near the top of
        // the int range. stride must be positive.
        return end > from ? (int) ((end - from + stride - 1) / stride) : 0;
    }

    /** Boot-area work of both boards, up to and including the start of the special image. */
    StepList bootSteps (const std::string& bootImage, bool zeroBothMarkers, const std::string& special,
                        const std::string& driverPath, int page)
    {
        StepList steps;
        steps.push_back (step (JobStepKind::upload, driverPath));
        // Word 0x20000 is byte 0x40000, so the image occupies bytes 0x40000 to 0x4FFFF, inside the
        // firmware block that addBoardFirmwareBlocks writes last.
        steps.push_back (step (JobStepKind::writeRegion, bootImage, page, 0, bootImageAddress, bootImageWords));
        steps.push_back (step (JobStepKind::upload, driverPath));
        steps.push_back (step (JobStepKind::writeZeros, {}, page, 0, 0x7800, zeroBlockWords));

        if (zeroBothMarkers)
        {
            steps.push_back (step (JobStepKind::upload, driverPath));
            steps.push_back (step (JobStepKind::writeZeros, {}, page, 0, 0x1F800, zeroBlockWords));
        }

        // The order is fixed: the special image must be uploaded before the start step. The
        // firmware blocks that follow upload the driver again.
        steps.push_back (step (JobStepKind::upload, special));
        steps.push_back (step (JobStepKind::start, {}, page));
        return steps;
    }

    /** Firmware blocks of the board jobs: 0x60000 upwards below E, then 0x20000, 0, 0x40000. */
    void addBoardFirmwareBlocks (StepList& steps, const FlashRangePlan& plan, const UpdatePaths& paths,
                                 const std::string& driverPath, const std::string& firmwarePath, int page)
    {
        // With an end at or below 0x60000 the count is 0.
        addFirmwareBlocks (steps, paths, driverPath, firmwarePath, page, 0x60000, countBelow (0x60000, plan.endAddress, blockBytes));

        // These three blocks do not depend on the plan's end. They cover the zeroed words, 0x1F800
        // in the block at 0x20000 and 0x7800 in the block at 0, and finally the boot image at
        // 0x40000, which no earlier block addresses.
        for (const int b : { 0x20000, 0, 0x40000 })
            addFirmwareBlocks (steps, paths, driverPath, firmwarePath, page, b, 1);
    }
}

const std::string& qxr571SpecialImage (const UpdatePaths& paths)
{
    return paths.specialPath;
}

// Returns a reference into paths, so paths must outlive its use.
const std::string& qxr514SpecialImage (const UpdatePaths& paths, bool use1600Image)
{
    return use1600Image ? paths.special808_1600Path : paths.special808Path;
}

bool specialImageExists (const std::string& path)
{
    return pathExists (path);
}

StepList qxr571UpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                                        const std::string& driverPath, const std::string& firmwarePath,
                                        int jobPage)
{
    if (! plan.ok)
        return {};

    // The true asks for zeros at word 0x1F800 as well as at 0x7800.
    auto steps = bootSteps (paths.boot2Path, true, qxr571SpecialImage (paths), driverPath, jobPage);
    addBoardFirmwareBlocks (steps, plan, paths, driverPath, firmwarePath, jobPage);
    return steps;
}

StepList qxr514UpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                                        const std::string& driverPath, const std::string& firmwarePath,
                                        int jobPage, bool use1600Image)
{
    if (! plan.ok)
        return {};

    // Differs from the QXR571 job in the boot image, the single zeroed block and the choice of
    // special image; the firmware blocks are the same.
    auto steps = bootSteps (paths.flashProgrammerPath, false, qxr514SpecialImage (paths, use1600Image),
                            driverPath, jobPage);
    addBoardFirmwareBlocks (steps, plan, paths, driverPath, firmwarePath, jobPage);
    return steps;
}

StepList smallUpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                           const std::string& driverPath, const std::string& firmwarePath,
                           int jobPage)
{
    StepList steps;

    // Blocks start at 0 in rising order: an end of 0x30000 gives two, at bytes 0 and 0x20000.
    if (plan.ok)
        addFirmwareBlocks (steps, paths, driverPath, firmwarePath, jobPage, 0, countBelow (0, plan.endAddress, blockBytes));

    return steps;
}

StepList eraseSteps (const FlashRangePlan& plan, const std::string& driverPath, int jobPage)
{
    StepList steps;

    if (! plan.ok)
        return steps;

    // One upload serves the whole run here, whereas the firmware runs upload the driver for each
    // block.
    steps.push_back (step (JobStepKind::upload, driverPath));
    // Erasing goes in whole units of 0x40000 bytes: an end of 0x50000 gives two steps, which reach
    // up to 0x80000.
    steps.addRun ({ { step (JobStepKind::eraseOnly, {}, jobPage, 0, 0, eraseWords), { 0, 0, eraseWords, 0 } } },
                  countBelow (0, plan.endAddress, eraseBytes));
    return steps;
}

StepList writeSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                     const std::string& driverPath, const std::string& firmwarePath,
                     int jobPage)
{
    StepList steps;

    // The count below relies on an offset that is not negative.
    if (! plan.ok || plan.fileOffset < 0)
        return steps;

    // Up to the end of the plan, and no further than file offsets that fit in 32 bits.
    const auto fitting = ((std::int64_t) std::numeric_limits<int>::max() - plan.fileOffset) / blockBytes + 1;
    // The offset itself fits, hence the + 1 above: from 0x7FFF0000 less than one block remains, so
    // fitting is 1 and the job is cut to one block.
    const auto count = (int) std::min<std::int64_t> (countBelow (0, plan.endAddress, blockBytes), fitting);
    const auto offset = plan.fileOffset;

    // File and flash positions advance together but start apart: the file at the plan's offset,
    // the flash at 0. The read-back follows the flash position and the compare follows the file.
    steps.addRun ({ { step (JobStepKind::upload, driverPath), {} },
                    { step (JobStepKind::writeRegionNoErase, firmwarePath, jobPage, offset / 2, 0, blockWords), { 0, blockWords, blockWords, 0 } },
                    { step (JobStepKind::readBack, paths.compareTempPath, jobPage, 0, blockWords), { 0, blockWords, 0, 0 } },
                    { compare (firmwarePath, offset, paths.compareTempPath), { blockBytes, 0, 0, 0 } } },
                  count);
    return steps;
}
