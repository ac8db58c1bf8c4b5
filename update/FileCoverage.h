#pragma once

#include "update/StepList.h"

#include <cstdint>
#include <string>
#include <vector>

/** Whether a job writes everything a firmware file holds.

    The steps that write the file (WriteRegion and WriteRegionNoErase on
    firmwarePath) cover byte ranges of it, each as the transfer writes it: from
    its start in the page up to its length or the end of the sector table
    (flashEnd, in bytes), whichever comes first. Whatever they leave out must
    be 0xFF, the padding of an image made for a larger flash, or the update
    would end with part of the image never written. False when a left-out byte
    holds anything else or cannot be read.
*/
bool leftOutBytesAreErased (const StepList& steps, const std::string& firmwarePath,
                            std::uint64_t fileSize, std::int64_t flashEnd);
