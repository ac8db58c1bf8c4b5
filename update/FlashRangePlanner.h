#pragma once

#include "update/FlashDriverFile.h"

#include <vector>

/** Where a flash job starts and ends on the driver's sector table. */
struct FlashRangePlan
{
    bool ok = false;

    // The job parameters in bytes (twice the word values); 0 when a word value
    // is too large to double in 32 bits.
    int length = 0;
    int fileOffset = 0;
    int flashAddress = 0;

    int endSectorIndex = 0;   // first sector at or above the end, or the sector count
    int plannedLength = 0;    // bytes, never more than fileSize - fileOffset
    int endAddress = 0;       // E: start of sector endSectorIndex, or the end of the last sector
};

/** Plans a job on the sector table (starts and sizes in bytes, contiguous from 0).

    Word parameters: jobLength (0 = to the end of the file), jobFileOffset and
    jobFlashAddress; fileSize in bytes. The flash address must be the start of
    a sector; the region runs to the end of the file or the given length,
    extended to the next sector start, or to the end of the flash.

    Fails (ok false) when the flash address starts no sector, when no byte is
    left to write (file offset negative or at or past the end of the file, a
    negative length), or when a word value does not double within 32 bits.
    The byte values are filled whenever they fit, also on failure.
*/
FlashRangePlan planFlashRange (const std::vector<FlashSector>& sectors,
                               int jobLength, int jobFileOffset, int jobFlashAddress,
                               int fileSize);
