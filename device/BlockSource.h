#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The data of a write or upload, read from its file one block at a time.

    A source is a window onto a file (or onto zeros) that starts at a base
    offset. Reading past the end of the data gives 0xFF bytes, which leave
    erased flash as it is. Copies share the open file. Used with the device
    link's lock held, so one thread reads at a time.
*/
class BlockSource
{
public:
    BlockSource() = default;

    static BlockSource fromFile (std::unique_ptr<juce::FileInputStream> stream);
    static BlockSource zeros (juce::int64 size);

    /** The same data seen from a later start. */
    BlockSource from (juce::int64 offset) const;

    /** Bytes from the start of this source to the end of its data, 0 when before nothing. */
    juce::int64 size() const noexcept;
    bool isValid() const noexcept { return isZeros || stream != nullptr; }

    /** Copies count bytes from position into dest, filling with 0xFF past the end of the data. */
    void read (juce::int64 position, std::uint8_t* dest, int count) const;

    /** Bytes read from files through any source since the program started. */
    static juce::int64 totalBytesRead() noexcept { return bytesRead.load(); }

private:
    std::shared_ptr<juce::FileInputStream> stream;
    bool isZeros = false;
    juce::int64 base = 0;
    juce::int64 totalSize = 0;

    static std::atomic<juce::int64> bytesRead;
};
