#include "update/JobBuilders.h"

#include "update/FileBytes.h"

#include <cstdint>
#include <limits>

namespace
{
    constexpr int blockBytes = 0x20000;
    constexpr int blockWords = 0x10000;
    constexpr int eraseBytes = 0x40000;
    constexpr int eraseWords = 0x20000;
    constexpr int bootImageAddress = 0x20000;
    constexpr int bootImageWords = 0x8000;
    constexpr int zeroBlockWords = 0x800;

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

    void addFirmwareBlock (std::vector<JobStep>& steps, const UpdatePaths& paths, const std::string& driverPath,
                           const std::string& firmwarePath, int page, int b)
    {
        steps.push_back (step (JobStepKind::upload, driverPath));
        steps.push_back (step (JobStepKind::writeRegion, firmwarePath, page, b / 2, b / 2, blockWords));
        steps.push_back (step (JobStepKind::readBack, paths.compareTempPath, page, b / 2, blockWords));
        steps.push_back (compare (firmwarePath, b, paths.compareTempPath));
    }

    /** Boot-area work of both boards, up to and including the start of the special image. */
    std::vector<JobStep> bootSteps (const std::string& bootImage, bool zeroBothMarkers, const std::string& special,
                                    const std::string& driverPath, int page)
    {
        std::vector<JobStep> steps;
        steps.push_back (step (JobStepKind::upload, driverPath));
        steps.push_back (step (JobStepKind::writeRegion, bootImage, page, 0, bootImageAddress, bootImageWords));
        steps.push_back (step (JobStepKind::upload, driverPath));
        steps.push_back (step (JobStepKind::writeZeros, {}, page, 0, 0x7800, zeroBlockWords));

        if (zeroBothMarkers)
        {
            steps.push_back (step (JobStepKind::upload, driverPath));
            steps.push_back (step (JobStepKind::writeZeros, {}, page, 0, 0x1F800, zeroBlockWords));
        }

        steps.push_back (step (JobStepKind::upload, special));
        steps.push_back (step (JobStepKind::start, {}, page));
        return steps;
    }

    /** Firmware blocks of the board jobs: 0x60000 upwards below E, then 0x20000, 0, 0x40000. */
    void addBoardFirmwareBlocks (std::vector<JobStep>& steps, const FlashRangePlan& plan, const UpdatePaths& paths,
                                 const std::string& driverPath, const std::string& firmwarePath, int page)
    {
        for (std::int64_t b = 0x60000; b < plan.endAddress; b += blockBytes)
            addFirmwareBlock (steps, paths, driverPath, firmwarePath, page, static_cast<int> (b));

        for (const int b : { 0x20000, 0, 0x40000 })
            addFirmwareBlock (steps, paths, driverPath, firmwarePath, page, b);
    }
}

const std::string& qxr571SpecialImage (const UpdatePaths& paths)
{
    return paths.specialPath;
}

const std::string& qxr514SpecialImage (const UpdatePaths& paths, bool use1600Image)
{
    return use1600Image ? paths.special808_1600Path : paths.special808Path;
}

bool specialImageExists (const std::string& path)
{
    return pathExists (path);
}

std::vector<JobStep> qxr571UpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                                        const std::string& driverPath, const std::string& firmwarePath,
                                        int jobPage)
{
    if (! plan.ok)
        return {};

    auto steps = bootSteps (paths.boot2Path, true, qxr571SpecialImage (paths), driverPath, jobPage);
    addBoardFirmwareBlocks (steps, plan, paths, driverPath, firmwarePath, jobPage);
    return steps;
}

std::vector<JobStep> qxr514UpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                                        const std::string& driverPath, const std::string& firmwarePath,
                                        int jobPage, bool use1600Image)
{
    if (! plan.ok)
        return {};

    auto steps = bootSteps (paths.flashProgrammerPath, false, qxr514SpecialImage (paths, use1600Image),
                            driverPath, jobPage);
    addBoardFirmwareBlocks (steps, plan, paths, driverPath, firmwarePath, jobPage);
    return steps;
}

std::vector<JobStep> smallUpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                                       const std::string& driverPath, const std::string& firmwarePath,
                                       int jobPage)
{
    std::vector<JobStep> steps;

    if (! plan.ok)
        return steps;

    for (std::int64_t b = 0; b < plan.endAddress; b += blockBytes)
        addFirmwareBlock (steps, paths, driverPath, firmwarePath, jobPage, static_cast<int> (b));

    return steps;
}

std::vector<JobStep> eraseSteps (const FlashRangePlan& plan, const std::string& driverPath, int jobPage)
{
    std::vector<JobStep> steps;

    if (! plan.ok)
        return steps;

    steps.push_back (step (JobStepKind::upload, driverPath));

    for (std::int64_t a = 0; a < plan.endAddress; a += eraseBytes)
        steps.push_back (step (JobStepKind::eraseOnly, {}, jobPage, 0, static_cast<int> (a / 2), eraseWords));

    return steps;
}

std::vector<JobStep> writeSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                                 const std::string& driverPath, const std::string& firmwarePath,
                                 int jobPage)
{
    std::vector<JobStep> steps;

    if (! plan.ok)
        return steps;

    for (std::int64_t a = 0; a < plan.endAddress; a += blockBytes)
    {
        const auto fileOffset = plan.fileOffset + a;

        if (fileOffset > std::numeric_limits<int>::max())
            break;

        const auto offset = static_cast<int> (fileOffset);
        const auto address = static_cast<int> (a / 2);
        steps.push_back (step (JobStepKind::upload, driverPath));
        steps.push_back (step (JobStepKind::writeRegionNoErase, firmwarePath, jobPage, offset / 2, address, blockWords));
        steps.push_back (step (JobStepKind::readBack, paths.compareTempPath, jobPage, address, blockWords));
        steps.push_back (compare (firmwarePath, offset, paths.compareTempPath));
    }

    return steps;
}
