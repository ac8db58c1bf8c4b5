/*
 * Reads a driver file in two stages: the sector table is decoded first, because only its end
 * offset tells where the two identifiers begin. Identifiers and table are gathered in locals and
 * reach info after the last read has succeeded, so a failed load keeps the old ones. The path and
 * the sector count are updated earlier.
 */
#include "update/FlashDriverFile.h"

#include "update/FileBytes.h"

#include <cstdint>

namespace
{
    constexpr std::size_t identifierSize = 16;
}

std::string trimDriverIdentifier (const unsigned char* bytes16)
{
    std::size_t length = identifierSize;

    // Cutting from the end keeps a 0xFF inside the name: 41 FF 42 followed by padding gives three
    // characters, and sixteen 0xFF give an empty name.
    while (length > 0 && bytes16[length - 1] == 0xFF)
        --length;

    std::string name;

    for (std::size_t i = 0; i < length && bytes16[i] != 0; ++i)
        name += static_cast<char> (bytes16[i]);

    return name;
}

int loadFlashDriverFile (FlashDriverInfo& info, const std::string& path)
{
    if (! pathExists (path))
        return 1;

    info.path = path;
    info.sectorCount = 0;

    FileBytes file (path);

    if (! file.isOpen())
        return 1;

    auto table = readSectorTable ([&file] (std::uint64_t offset, std::uint8_t* dest, std::size_t count)
                                  { return file.readAt (offset, dest, count); },
                                  SectorTableRule::driverCheck);
    info.sectorCount = table.counted;

    if (! table.valid)
        return 1;

    std::uint8_t board[identifierSize], chip[identifierSize];

    if (file.readAt (table.endOffset, board, identifierSize) != identifierSize
        || file.readAt (table.endOffset + identifierSize, chip, identifierSize) != identifierSize)
        return 1;

    info.boardId = trimDriverIdentifier (board);
    info.chipId = trimDriverIdentifier (chip);
    info.sectors = std::move (table.sectors);
    return 0;
}
