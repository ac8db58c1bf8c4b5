#include "update/FlashRangePlanner.h"
#include "update/JobBuilders.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Plans flash jobs on arbitrary sector tables and job parameters, builds every
// kind of job from the plan, and checks what must hold for any input: the plan
// stays on the flash and within the file, and each firmware block reads back
// and compares exactly the region it wrote.

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** Reads the input front to back; zeros once it runs out. */
struct Input
{
    const std::uint8_t* data;
    std::size_t size;

    template <typename T>
    T take()
    {
        T value {};
        const auto n = std::min (sizeof (T), size);
        std::memcpy (&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

/** Up to eight runs of equal sectors from 4 KiB on, contiguous from 0, within 512 MiB. */
std::vector<FlashSector> sectorTable (Input& in)
{
    std::vector<FlashSector> sectors;
    std::int64_t next = 0;
    const auto runs = 1 + in.take<std::uint8_t>() % 8;

    for (int r = 0; r < runs; ++r)
    {
        const auto sizeKiB = 4 << (in.take<std::uint8_t>() % 8);          // 4 KiB to 512 KiB
        const auto count = 1 + in.take<std::uint16_t>() % 2048;
        for (int i = 0; i < count && next + sizeKiB * 1024 <= 0x20000000; ++i)
        {
            sectors.push_back ({ (int) next, sizeKiB * 1024 });
            next += sizeKiB * 1024;
        }
    }
    return sectors;
}

void checkPlan (const FlashRangePlan& plan, const std::vector<FlashSector>& sectors, int fileSize)
{
    if (! plan.ok)
        return;

    const auto flashEnd = (std::int64_t) sectors.back().start + sectors.back().size;
    check (plan.flashAddress >= 0 && plan.flashAddress < plan.endAddress && plan.endAddress <= flashEnd);
    check (plan.fileOffset >= 0 && plan.fileOffset < fileSize);
    check (plan.plannedLength > 0 && (std::int64_t) plan.plannedLength <= (std::int64_t) fileSize - plan.fileOffset);
    check (plan.endSectorIndex >= 0 && plan.endSectorIndex <= (int) sectors.size());
}

bool writes (const JobStep& s)
{
    return s.kind == JobStepKind::writeRegion || s.kind == JobStepKind::writeRegionNoErase;
}

/** Every write of firmware data is followed by the read-back and compare of that same region. */
void checkSteps (const StepList& steps, const UpdatePaths& paths, const std::string& firmware)
{
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const auto& s = steps[i];
        check (s.kind != JobStepKind::none);

        if (! writes (s) || s.path != firmware)
            continue;

        check (i + 2 < steps.size());
        const auto& read = steps[i + 1];
        const auto& compare = steps[i + 2];
        check (read.kind == JobStepKind::readBack && read.path == paths.compareTempPath);
        check (read.p1 == s.p1 && read.p2 == s.p3 && read.p3 == s.p4);
        check (compare.kind == JobStepKind::compare && compare.path2 == paths.compareTempPath);
        check ((std::int64_t) compare.p1 == (std::int64_t) s.p2 * 2);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Input in { data, size };
    const auto sectors = sectorTable (in);
    const auto jobLength = in.take<int>();
    const auto jobFileOffset = in.take<int>();
    const auto jobFlashAddress = in.take<int>();
    const auto fileSize = in.take<int>();
    const auto jobPage = in.take<std::uint16_t>() % 0x1000;
    const auto use1600 = (in.take<std::uint8_t>() & 1) != 0;

    if (sectors.empty())
        return 0;

    const auto plan = planFlashRange (sectors, jobLength, jobFileOffset, jobFlashAddress, fileSize);
    checkPlan (plan, sectors, fileSize);

    const UpdatePaths paths { "boot2.bin", "flashpgm.bin", "Special.bin", "Special808.bin", "Special808_1600.bin", "Comparetemp.rom" };
    const std::string driver = "driver.bin", firmware = "QM4200_fw.bin";

    checkSteps (qxr571UpdateSteps (plan, paths, driver, firmware, jobPage), paths, firmware);
    checkSteps (qxr514UpdateSteps (plan, paths, driver, firmware, jobPage, use1600), paths, firmware);
    checkSteps (smallUpdateSteps (plan, paths, driver, firmware, jobPage), paths, firmware);
    checkSteps (eraseSteps (plan, driver, jobPage), paths, firmware);
    checkSteps (writeSteps (plan, paths, driver, firmware, jobPage), paths, firmware);
    return 0;
}
