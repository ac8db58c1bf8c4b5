/*
 * Hashes bytes in eight-byte words so that the result does not depend on how the input was cut up.
 * add keeps an incomplete word in pending between calls; finish mixes those last bytes and the
 * total size into a copy of the hash. fingerprintOf feeds a whole file through both.
 */
#include "update/FileFingerprint.h"

#include "update/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // 64-bit FNV-1a, fed eight bytes at a time.
    constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

    // The word is taken in the machine's byte order; memcpy lets bytes start at an unaligned
    // address.
    std::uint64_t mixWord (std::uint64_t hash, const std::uint8_t* bytes)
    {
        std::uint64_t word;
        std::memcpy (&word, bytes, 8);
        return (hash ^ word) * fnvPrime;
    }
}

void FingerprintHasher::add (const std::uint8_t* bytes, std::size_t count)
{
    size += count;

    // Words are counted from the start of the file, whatever the pieces.
    if (pendingCount > 0)
    {
        // With pieces of 5 and 6 bytes, 3 of the second complete the first word and the other 3
        // become the new pending bytes.
        const auto take = std::min (count, sizeof (pending) - pendingCount);
        std::memcpy (pending + pendingCount, bytes, take);
        pendingCount += take;
        bytes += take;
        count -= take;

        if (pendingCount < sizeof (pending))
            return;

        hash = mixWord (hash, pending);
        pendingCount = 0;
    }

    for (; count >= 8; bytes += 8, count -= 8)
        hash = mixWord (hash, bytes);

    std::memcpy (pending, bytes, count);
    pendingCount = count;
}

FileFingerprint FingerprintHasher::finish (bool valid) const
{
    auto h = hash;
    for (std::size_t i = 0; i < pendingCount; ++i)
        h = (h ^ pending[i]) * fnvPrime;

    const auto sizeBytes = size;
    const auto* s = reinterpret_cast<const std::uint8_t*> (&sizeBytes);
    h = mixWord (h, s);

    FileFingerprint print;
    print.size = size;
    print.hash = h;
    print.valid = valid;
    return print;
}

FileFingerprint fingerprintOf (const std::string& utf8Path)
{
    FileBytes file (utf8Path);

    if (! file.isOpen())
        return {};

    std::vector<std::uint8_t> chunk (1 << 20);
    FingerprintHasher hasher;
    std::uint64_t offset = 0;

    for (;;)
    {
        const auto got = file.readAt (offset, chunk.data(), chunk.size());
        if (got == 0)
            break;

        hasher.add (chunk.data(), got);
        offset += got;
    }

    // A read error also ends the loop with 0, so the bytes read are compared with the file's size.
    return hasher.finish (offset == fileSizeOf (utf8Path));
}
