#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** The file side of a read-back: the blocks the module sends for one region,
    gathered packet by packet and written to the target file in order.

    Remembers the file of the last read-back and the bytes it was to hold,
    which is what a later compare of that file covers, and keeps a read-back
    of up to keptLimit bytes in memory as well, so that the compare need not
    read the file again, and is right even when the disk would not store the
    file whole. The file is deleted and made anew for each
    read-back, never through a link someone placed under its name, and never
    synced to the disk: it is scratch.
    Used with the device link's lock held.
*/
class ReadBackStream
{
public:
    static constexpr int blockSize = 4096;
    static constexpr int keptLimit = 1 << 20;

    /** Makes the target file afresh (whatever had its name is removed first);
        false when it cannot be made. */
    bool create (const std::string& path);

    /** Starts reading total bytes of a region into the created file. */
    void begin (int total);

    /** Forgets what arrived of the current block, to ask for it (again), and
        answers where it begins, in bytes from the start of the region. */
    int restartBlock();

    enum class Packet { dropped, partial, blockComplete };

    /** Adds one read data packet to the block; a packet that would fill the
        block past its size, or a packet with no data, is dropped. */
    Packet addPacket (const std::uint8_t* packed, std::size_t packedLength, bool extendedBlocks);

    enum class Block { askAgain, damagedTooOften, next, finished };

    /** Takes the completed block: a damaged one (extended blocks carry a
        checksum) is asked for again, until maxBadBlocks in a row; an intact
        one is written, and the next is asked for or the file is closed. */
    Block takeBlock (bool extendedBlocks, int maxBadBlocks);

    bool isOpen() const noexcept { return file != nullptr; }

    /** Whether every byte of the last read-back reached its file. */
    bool isStoredWhole() const noexcept { return ! fileFailed; }
    /** Whether the last read-back is held whole in memory. */
    bool isKept() const noexcept { return keeping; }
    void close() { file.reset(); }

    /** The bytes the last read-back of this file was to hold, or fallback for any other file. */
    juce::int64 spanOf (const std::string& path, juce::int64 fallback) const;

    /** What the last read-back wrote to this file, when it was kept in memory; null otherwise. */
    const std::vector<std::uint8_t>* keptBytesOf (const std::string& path) const;

private:
    void write (const std::uint8_t* data, std::size_t size);

    std::unique_ptr<juce::OutputStream> file;
    std::vector<std::uint8_t> kept;
    bool keeping = false;
    bool fileFailed = false;
    std::string lastPath;
    juce::int64 lastLength = 0;

    std::array<std::uint8_t, 4100> block {};
    int total = 0;
    int position = 0;
    int filled = 0;
    int badChecksums = 0;
};
