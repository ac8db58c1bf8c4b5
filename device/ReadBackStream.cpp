#include "device/ReadBackStream.h"

#include "device/SysexCodec.h"

#include <algorithm>

bool ReadBackStream::create (const std::string& path)
{
    file.reset();

    const juce::File target (path);
    if (target.exists())
        target.deleteFile();

    file = std::make_unique<juce::FileOutputStream> (target);
    if (path.empty() || ! file->openedOk())
    {
        file.reset();
        return false;
    }

    lastPath = path;
    return true;
}

void ReadBackStream::begin (int totalBytes)
{
    total = totalBytes;
    position = 0;
    badChecksums = 0;
    lastLength = total;
}

int ReadBackStream::restartBlock()
{
    filled = 0;
    return position;
}

ReadBackStream::Packet ReadBackStream::addPacket (const std::uint8_t* packed, std::size_t packedLength, bool extendedBlocks)
{
    if (file == nullptr || packedLength < 2)
        return Packet::dropped;

    const auto wanted = extendedBlocks ? (int) sysex::extendedBlockSize : blockSize;

    if (! sysex::unpack (packed, packedLength, block.data() + filled, (size_t) (wanted - filled)))
        return Packet::dropped;

    filled += (int) sysex::unpackedSize (packedLength);
    return filled == wanted ? Packet::blockComplete : Packet::partial;
}

ReadBackStream::Block ReadBackStream::takeBlock (bool extendedBlocks, int maxBadBlocks)
{
    if (extendedBlocks && ! sysex::checksumMatches (block.data()))
        return ++badChecksums >= maxBadBlocks ? Block::damagedTooOften : Block::askAgain;

    badChecksums = 0;

    if (position + blockSize < total)
    {
        file->write (block.data(), (size_t) blockSize);
        position += blockSize;
        return Block::next;
    }

    file->write (block.data(), (size_t) std::max (0, total - position));
    file->flush();
    file.reset();
    return Block::finished;
}

juce::int64 ReadBackStream::spanOf (const std::string& path, juce::int64 fallback) const
{
    return path == lastPath ? lastLength : fallback;
}
