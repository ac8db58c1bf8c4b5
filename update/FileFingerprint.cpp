#include "update/FileFingerprint.h"

#include "update/FileBytes.h"

#include <cstring>
#include <vector>

namespace
{
    // 64-bit FNV-1a, fed eight bytes at a time.
    constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
    constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

    std::uint64_t mix (std::uint64_t hash, const std::uint8_t* bytes, std::size_t count)
    {
        std::size_t i = 0;

        for (; i + 8 <= count; i += 8)
        {
            std::uint64_t word;
            std::memcpy (&word, bytes + i, 8);
            hash = (hash ^ word) * fnvPrime;
        }

        for (; i < count; ++i)
            hash = (hash ^ bytes[i]) * fnvPrime;

        return hash;
    }
}

FileFingerprint fingerprintOf (const std::string& utf8Path)
{
    FileFingerprint print;
    FileBytes file (utf8Path);

    if (! file.isOpen())
        return print;

    std::vector<std::uint8_t> chunk (1 << 20);
    std::uint64_t offset = 0;
    auto hash = fnvOffset;

    for (;;)
    {
        const auto got = file.readAt (offset, chunk.data(), chunk.size());
        if (got == 0)
            break;

        hash = mix (hash, chunk.data(), got);
        offset += got;
    }

    print.size = offset;
    print.hash = mix (hash, reinterpret_cast<const std::uint8_t*> (&offset), sizeof (offset));
    print.valid = offset == fileSizeOf (utf8Path);
    return print;
}
