#include "device/ReadBackStream.h"

#include "device/SysexCodec.h"
#include "platform/ScratchFiles.h"

#include <algorithm>

bool ReadBackStream::create (const std::string& path)
{
    file.reset();
    lastPath.clear();
    keeping = false;
    fileFailed = false;

    if (path.empty())
        return false;

    // Whatever has the name (a link aimed at someone's file, a FIFO that
    // would block the open) goes; the file is made exclusively.
    file = createFreshFile (juce::File (juce::String::fromUTF8 (path.c_str())));
    if (file == nullptr)
        return false;

    lastPath = path;
    return true;
}

void ReadBackStream::begin (int totalBytes)
{
    total = totalBytes;
    position = 0;
    badChecksums = 0;
    lastLength = total;
    fileFailed = false;

    kept.clear();
    keeping = total >= 0 && total <= keptLimit;
    if (keeping)
        kept.reserve ((std::size_t) total);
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
        write (block.data(), (size_t) blockSize);
        position += blockSize;
        return Block::next;
    }

    write (block.data(), (size_t) std::max (0, total - position));

    // Closed, not synced: the compare and the version readout read it (or its
    // bytes kept here) at once, and nothing needs it after a power cut.
    file.reset();
    return Block::finished;
}

void ReadBackStream::write (const std::uint8_t* data, std::size_t size)
{
    // What the module sent is kept whatever the disk takes: a full disk
    // leaves the file short, and never makes a compare find the flash unlike
    // the image. Once a write failed, the file is not written to again.
    if (! fileFailed && ! file->write (data, size))
        fileFailed = true;

    if (keeping)
        kept.insert (kept.end(), data, data + size);
}

const std::vector<std::uint8_t>* ReadBackStream::keptBytesOf (const std::string& path) const
{
    return keeping && path == lastPath && file == nullptr ? &kept : nullptr;
}

juce::int64 ReadBackStream::spanOf (const std::string& path, juce::int64 fallback) const
{
    return path == lastPath ? lastLength : fallback;
}
