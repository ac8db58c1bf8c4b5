#include "device/SysexCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// Feeds arbitrary bytes to the message classifier as if they had arrived from
// the module, unpacks read packets into a read block the way the device link
// does, and round-trips the bytes through pack and unpack.

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

void unpackIntoBlock (const sysex::IncomingMessage& packet, std::size_t fill)
{
    static std::uint8_t block[sysex::extendedBlockSize];
    const auto space = sysex::extendedBlockSize - fill;
    const auto fits = sysex::unpackedSize (packet.packedLength) <= space;

    check (sysex::unpack (packet.packed, packet.packedLength, block + fill, space) == fits);

    if (fits && fill + sysex::unpackedSize (packet.packedLength) == sysex::extendedBlockSize)
        (void) sysex::checksumMatches (block);
}

void roundTrip (const std::uint8_t* data, std::size_t size)
{
    const auto packed = sysex::pack (data, size);
    check (packed.size() == sysex::packedSize (size));
    check (sysex::unpackedSize (packed.size()) == size);

    for (auto b : packed)
        check (b < 0x80);

    std::unique_ptr<std::uint8_t[]> out (new std::uint8_t[size]);
    check (sysex::unpack (packed.data(), packed.size(), out.get(), size));
    check (size == 0 || std::memcmp (out.get(), data, size) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto found = sysex::classify (data, size);

    if (found.kind == sysex::MessageKind::readData)
    {
        check (found.packed >= data && found.packed + found.packedLength < data + size);

        // The closing byte is never examined, so it picks where in the block the
        // packet lands: ending from 8 bytes short of the block's end to 7 beyond it.
        const auto blockEnd = static_cast<long> (sysex::extendedBlockSize);
        const auto end = blockEnd - 8 + data[size - 1] % 16;
        const auto fill = std::clamp (end - static_cast<long> (sysex::unpackedSize (found.packedLength)), 0L, blockEnd);
        unpackIntoBlock (found, static_cast<std::size_t> (fill));
    }

    roundTrip (data, size);
    return 0;
}
