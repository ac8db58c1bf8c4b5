#pragma once

#include "update/SectorTable.h"

#include <string>
#include <vector>

/** What a flash driver file says about the flash it drives. */
struct FlashDriverInfo
{
    std::string boardId;  // e.g. "QXR514", at most 16 characters
    std::string chipId;   // e.g. "S29GL256x2_R", at most 16 characters
    std::string path;     // UTF-8 path of the file read
    int sectorCount = 0;
    std::vector<FlashSector> sectors; // in flash order, contiguous from 0
};

/** Reads the sector table and the board and chip identifiers of a driver file.

    Layout: 16 bytes of program, then the sector table, read by the
    SectorTableRule::driverCheck rule (little-endian 32-bit descriptors: bits
    0-15 sector size in KiB, bits 16-31 a signed sector count; a count of zero
    or less adds nothing) up to a descriptor whose whole value is 0, then 16
    bytes of board identifier and 16 bytes of chip identifier, each padded
    with 0xFF.

    Returns 0 on success and 1 on failure:
    - empty path or nothing at the path: 1, info unchanged;
    - otherwise path is recorded and sectorCount restarts from 0 before reading;
    - the file cannot be opened, ends before the zero descriptor, or describes
      more than maxFlashBytes or maxFlashSectors: 1, with sectorCount as far as
      counted, the identifiers and the old table kept, nothing allocated;
    - the file ends within the identifiers: 1, with the full sectorCount, the
      identifiers and the old table kept (callers must treat the driver as unusable).
    On success the identifiers and the table are replaced.
*/
int loadFlashDriverFile (FlashDriverInfo& info, const std::string& path);

/** Cuts trailing 0xFF padding from a 16-byte identifier; a zero byte ends the name earlier. */
std::string trimDriverIdentifier (const unsigned char* bytes16);
