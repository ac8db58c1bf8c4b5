#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The module's side of the SysEx wire format: framing, 7-bit packing and the
    read-block checksum, written from the module's point of view.

    Pure functions; every length is checked before it is read.
*/
namespace SimSysex
{
    using Bytes = std::vector<std::uint8_t>;

    constexpr std::uint8_t manufacturerId[3] = { 0x00, 0x20, 0x54 };
    constexpr std::size_t headerSize = 6;        // F0, the three ID bytes, command, sub-command
    constexpr std::size_t blockSize = 4096;      // data bytes of a written or read block
    constexpr std::size_t checksumSize = 4;
    constexpr std::size_t packedBlockSize = 4682;

    /** F0, the manufacturer ID, command, sub-command, payload, F7. */
    Bytes frame (std::uint8_t command, std::uint8_t subCommand, const Bytes& payload = {});

    /** True when the message is F0 <our ID> ... F7 with only 7-bit bytes in between
        and at least a command and a sub-command. */
    bool isOwnFrame (const std::uint8_t* data, std::size_t size);

    /** Packs 8-bit data into groups of up to seven 7-bit bytes, each followed by
        the byte that carries their bit 7 (the group's first byte owns the highest bit). */
    Bytes pack (const std::uint8_t* data, std::size_t size);

    /** Reverses pack(): groups of up to 8 bytes, the last of each holding the high bits.
        Appends to out; a group of one byte yields nothing. */
    void unpack (const std::uint8_t* packed, std::size_t size, Bytes& out);

    /** The four checksum bytes of an extended read block (O low, O high, E low, E high)
        for exactly blockSize bytes of data. */
    std::array<std::uint8_t, checksumSize> blockChecksum (const std::uint8_t* block);

    /** Reads four 7-bit bytes, most significant first, as a 28-bit word address
        and answers the byte address it names. */
    std::uint32_t byteAddressFromWord (const std::uint8_t* fourBytes);
}
