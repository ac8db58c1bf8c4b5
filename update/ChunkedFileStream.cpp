/*
 * Serves small reads from a large buffer: read copies out what is left, and refillIfEmpty fetches
 * the next chunk once used reaches filled.
 */
#include "update/ChunkedFileStream.h"

#include <algorithm>
#include <cstring>

ChunkedFileStream::ChunkedFileStream (FileBytes& source, ChunkCallback callback)
    : file (source), onChunk (std::move (callback)), chunk (1 << 20)
{
}

int ChunkedFileStream::read (void* dest, int maxBytes)
{
    auto* out = static_cast<std::uint8_t*> (dest);
    int given = 0;

    while (given < maxBytes && refillIfEmpty())
    {
        const auto take = std::min ((std::size_t) (maxBytes - given), filled - used);
        std::memcpy (out + given, chunk.data() + used, take);
        used += take;
        given += (int) take;
        delivered += take;
    }

    return given;
}

bool ChunkedFileStream::refillIfEmpty()
{
    if (used < filled)
        return true;

    if (stopped)
        return false;

    filled = file.readAt (readSoFar, chunk.data(), chunk.size());
    used = 0;

    // The callback sees a chunk before any of it is delivered; on false the chunk is dropped and
    // stopped blocks later refills, so its bytes never count in delivered.
    if (filled > 0 && onChunk && ! onChunk (chunk.data(), filled))
    {
        stopped = true;
        filled = 0;
    }

    readSoFar += filled;
    return filled > 0;
}
