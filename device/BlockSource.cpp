/*
 * Serves blocks of data from a file or from zeros through a movable window. A read adds the
 * window's base to the position, and whatever the data does not cover stays 0xFF. Copies share one
 * stream, so its position is set anew before each file read.
 */
#include "device/BlockSource.h"

#include <algorithm>
#include <cstring>

std::atomic<juce::int64> BlockSource::bytesRead { 0 };

BlockSource BlockSource::fromFile (std::unique_ptr<juce::FileInputStream> newStream)
{
    BlockSource source;
    if (newStream == nullptr || ! newStream->openedOk())
        return source;

    source.totalSize = newStream->getTotalLength();
    source.stream = std::move (newStream);
    return source;
}

BlockSource BlockSource::zeros (juce::int64 size)
{
    BlockSource source;
    source.isZeros = true;
    source.totalSize = size;
    return source;
}

BlockSource BlockSource::from (juce::int64 offset) const
{
    auto copy = *this;
    copy.base = base + offset;
    return copy;
}

juce::int64 BlockSource::size() const noexcept
{
    return std::max<juce::int64> (0, totalSize - base);
}

void BlockSource::read (juce::int64 position, std::uint8_t* dest, int count) const
{
    if (count <= 0)
        return;

    // Filled first, so each early return below leaves a complete block of 0xFF.
    std::memset (dest, 0xff, (size_t) count);

    const auto start = base + position;
    if (start < 0 || start >= totalSize)
        return;

    // With 1000 bytes of data, 256 asked for at 900 gives 100 from the source and 156 of 0xFF.
    const auto available = (int) std::min<juce::int64> (count, totalSize - start);

    if (isZeros)
    {
        std::memset (dest, 0, (size_t) available);
        return;
    }

    if (stream == nullptr || ! stream->setPosition (start))
        return;

    const auto got = stream->read (dest, available);
    if (got > 0)
        bytesRead += got;
}
