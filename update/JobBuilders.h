#pragma once

#include "update/JobStep.h"
#include "update/StepList.h"
#include "update/FlashRangePlanner.h"

#include <string>
#include <vector>

/** The support files the update jobs write, upload or read back into (UTF-8 paths). */
struct UpdatePaths
{
    std::string boot2Path;
    std::string flashProgrammerPath;
    std::string specialPath;
    std::string special808Path;
    std::string special808_1600Path;
    std::string compareTempPath;
};

/* Step lists of the flash jobs. Each builder is pure: it returns the steps
   that replace the queue's content, or no steps when plan.ok is false (the
   caller reports code 47 then). The firmware blocks are held as runs
   (StepList), so a job's memory does not grow with the image. Addresses, file offsets and lengths in the
   steps are 16-bit words; a compare step carries its reference offset in bytes.

   The board builders do not look at the file system: before calling them the
   caller checks specialImageExists() on qxr571SpecialImage() or
   qxr514SpecialImage() and reports code 51 when it fails (after planning).
   A firmware block at byte b is: Upload(driver), WriteRegion(firmware, page,
   b/2, b/2, 0x10000), ReadBack(compareTemp, page, b/2, 0x10000),
   Compare(firmware, b, compareTemp). */

/** The special image the QXR571 job uploads and starts. */
const std::string& qxr571SpecialImage (const UpdatePaths& paths);

/** The special image the QXR514 job uploads and starts (the 1600 one when use1600Image). */
const std::string& qxr514SpecialImage (const UpdatePaths& paths, bool use1600Image);

/** True when the path is not empty and something exists there. */
bool specialImageExists (const std::string& path);

/** QXR571: boot2 image at word 0x20000 of jobPage, zeros over the "BD" blocks at
    words 0x7800 and 0x1F800, special image uploaded and started with jobPage, then
    firmware blocks from byte 0x60000 up to below plan.endAddress, then 0x20000, 0, 0x40000. */
StepList qxr571UpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                            const std::string& driverPath, const std::string& firmwarePath,
                            int jobPage);

/** QXR514: like QXR571 with the flash programmer image in place of boot2, only the
    zeros at word 0x7800, and the Special808 (or Special808_1600) image. */
StepList qxr514UpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                            const std::string& driverPath, const std::string& firmwarePath,
                            int jobPage, bool use1600Image);

/** Small file: firmware blocks from byte 0 up to below plan.endAddress. */
StepList smallUpdateSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                           const std::string& driverPath, const std::string& firmwarePath,
                           int jobPage);

/** Erase: Upload(driver), then EraseOnly(jobPage, a/2, 0x20000) for bytes a = 0,
    0x40000, ... below plan.endAddress; always from the start of the page. */
StepList eraseSteps (const FlashRangePlan& plan, const std::string& driverPath, int jobPage);

/** Write without erasing: for bytes a = 0, 0x20000, ... below plan.endAddress:
    Upload(driver), WriteRegionNoErase(firmware, jobPage, (F + a)/2, a/2, 0x10000),
    ReadBack(compareTemp, jobPage, a/2, 0x10000), Compare(firmware, F + a, compareTemp),
    with F = plan.fileOffset in bytes. Stops before a file offset that no longer
    fits in 32 bits. */
StepList writeSteps (const FlashRangePlan& plan, const UpdatePaths& paths,
                     const std::string& driverPath, const std::string& firmwarePath,
                     int jobPage);
