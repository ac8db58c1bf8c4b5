#pragma once

#include "update/FileBytes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** A file read forwards a chunk of 1 MiB at a time, counting what it delivered.

    SHA256 asks for 64 bytes at a time; this hands them out of the chunk, so
    the file sees a few large reads instead of millions of small ones. Each
    chunk is shown to onChunk (when given) as it is read; onChunk answers false
    to end the stream there, as if the file ended.
*/
class ChunkedFileStream final : public juce::InputStream
{
public:
    using ChunkCallback = std::function<bool (const std::uint8_t* bytes, std::size_t count)>;

    explicit ChunkedFileStream (FileBytes& source, ChunkCallback onChunk = {});

    juce::int64 getTotalLength() override   { return -1; }
    juce::int64 getPosition() override      { return (juce::int64) delivered; }
    bool setPosition (juce::int64 position) override { return position == (juce::int64) delivered; }
    bool isExhausted() override             { return ! refillIfEmpty(); }
    int read (void* dest, int maxBytes) override;

    std::uint64_t bytesDelivered() const noexcept { return delivered; }

private:
    bool refillIfEmpty();

    FileBytes& file;
    ChunkCallback onChunk;
    std::vector<std::uint8_t> chunk;
    std::size_t filled = 0, used = 0;
    std::uint64_t delivered = 0, readSoFar = 0;
    bool stopped = false;
};
