#include "update/FlashDriverFile.h"

#include "update/FileBytes.h"

#include <cstdint>

namespace
{
    constexpr std::uint64_t descriptorsOffset = 16;
    constexpr std::size_t identifierSize = 16;

    struct Descriptor
    {
        int count = 0;     // sectors of this size, 0 when the word adds none
        int sizeKiB = 0;
    };

    Descriptor decode (const std::uint8_t* word)
    {
        const auto sizeKiB = static_cast<int> (word[0] | (word[1] << 8));
        const auto count = static_cast<std::int16_t> (static_cast<std::uint16_t> (word[2] | (word[3] << 8)));
        return { count > 0 ? static_cast<int> (count) : 0, sizeKiB };
    }

    bool isEnd (const std::uint8_t* word)
    {
        return word[0] == 0 && word[1] == 0 && word[2] == 0 && word[3] == 0;
    }

    /** Counting pass: adds the sector counts up to the zero descriptor. On success
        offset is left just past the zero descriptor. */
    bool countSectors (FileBytes& file, FlashDriverInfo& info, std::uint64_t& offset)
    {
        long long totalBytes = 0;

        for (offset = descriptorsOffset;; offset += 4)
        {
            std::uint8_t word[4];

            if (file.readAt (offset, word, 4) != 4)
                return false;

            if (isEnd (word))
            {
                offset += 4;
                return true;
            }

            const auto d = decode (word);
            totalBytes += static_cast<long long> (d.count) * d.sizeKiB * 1024;

            if (d.count > maxFlashSectors - info.sectorCount || totalBytes > maxFlashBytes)
                return false;

            info.sectorCount += d.count;
        }
    }

    /** Filling pass: the table the descriptors describe, or false when the file no
        longer matches the count taken before. */
    bool fillSectors (FileBytes& file, int expectedCount, std::vector<FlashSector>& table)
    {
        table.reserve (static_cast<std::size_t> (expectedCount));
        int start = 0;

        for (auto offset = descriptorsOffset;; offset += 4)
        {
            std::uint8_t word[4];

            if (file.readAt (offset, word, 4) != 4)
                return false;

            if (isEnd (word))
                return static_cast<int> (table.size()) == expectedCount;

            const auto d = decode (word);

            if (d.count > expectedCount - static_cast<int> (table.size()))
                return false;

            for (int i = 0; i < d.count; ++i)
            {
                table.push_back ({ start, d.sizeKiB * 1024 });
                start += d.sizeKiB * 1024;
            }
        }
    }
}

std::string trimDriverIdentifier (const unsigned char* bytes16)
{
    std::size_t length = identifierSize;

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

    std::uint64_t offset = 0;

    if (! countSectors (file, info, offset))
        return 1;

    std::uint8_t board[identifierSize], chip[identifierSize];

    if (file.readAt (offset, board, identifierSize) != identifierSize
        || file.readAt (offset + identifierSize, chip, identifierSize) != identifierSize)
        return 1;

    std::vector<FlashSector> table;

    if (! fillSectors (file, info.sectorCount, table))
        return 1;

    info.boardId = trimDriverIdentifier (board);
    info.chipId = trimDriverIdentifier (chip);
    info.sectors = std::move (table);
    return 0;
}
