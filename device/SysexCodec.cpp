/*
 * Builds the SysEx messages sent to the module and sorts the ones it sends back. Each builder lays
 * out its payload and passes it to frame(). Since data bytes between F0 and F7 must stay below
 * 0x80, addresses and values are split into 7-bit parts and blocks go through pack(). In the other
 * direction classify() finds the packed data inside a message, unpack() restores the bytes, and
 * checksumMatches() checks an extended block once it is complete. The functions share no state.
 */
#include "device/SysexCodec.h"

#include <algorithm>

namespace sysex
{
namespace
{
constexpr std::uint8_t sysexStart = 0xF0;
constexpr std::uint8_t sysexEnd = 0xF7;
constexpr std::uint8_t manufacturerId[] = { 0x00, 0x20, 0x54 };

constexpr std::uint8_t transferCommand = 0x7D;
// Used both ways: classify() reads it as a status, and continueRequest() sends it.
constexpr std::uint8_t statusOrContinue = 0x00;
constexpr std::uint8_t dataPacket = 0x01;
constexpr std::uint8_t addressSet = 0x02;
constexpr std::uint8_t uploadStartSub = 0x03;
constexpr std::uint8_t eraseSub = 0x04;
constexpr std::uint8_t startSub = 0x05;
constexpr std::uint8_t identifySub = 0x08;
constexpr std::uint8_t identifyReplySub = 0x09;

constexpr std::uint8_t bootCommand = 0x05;
constexpr std::uint8_t bootQuerySub = 0x06;
constexpr std::uint8_t bootHandOverSub = 0x08;

constexpr std::uint8_t addressWrite = 0x00;
constexpr std::uint8_t addressRead = 0x01;

/** Data size (message length without F0 and F7) of the smallest message we accept. */
constexpr std::size_t minDataSize = 6;

// Rotates within 8 bits; the mask removes what the promotion to int keeps above them. For 0x81 and
// 1, 0x102 | 0x01 is 0x103, which gives 0x03.
std::uint32_t rotateLeft (std::uint8_t value, unsigned amount)
{
    return ((value << amount) | (value >> (8 - amount))) & 0xFFu;
}

Bytes addressMessage (std::uint32_t byteAddress, std::uint8_t direction)
{
    const auto a = encodeByteAddress (byteAddress);
    const std::uint8_t payload[] = { a[0], a[1], a[2], a[3], direction };
    return frame (transferCommand, addressSet, payload, sizeof (payload));
}
} // namespace

//==============================================================================
Bytes frame (std::uint8_t command, std::uint8_t subCommand,
             const std::uint8_t* payload, std::size_t payloadSize)
{
    Bytes message { sysexStart, manufacturerId[0], manufacturerId[1], manufacturerId[2], command, subCommand };
    message.reserve (frameOverhead + payloadSize);

    // The payload goes in as it is, so callers must pass bytes below 0x80. With a null payload the
    // size is ignored and the message ends after the subcommand.
    if (payload != nullptr)
        message.insert (message.end(), payload, payload + payloadSize);

    message.push_back (sysexEnd);
    return message;
}

// Carries 28 bits, highest part first; anything above is dropped. 0x12345 becomes 00 04 46 45.
std::array<std::uint8_t, 4> encodeWordAddress (std::uint32_t wordAddress)
{
    return { static_cast<std::uint8_t> ((wordAddress >> 21) & 0x7F),
             static_cast<std::uint8_t> ((wordAddress >> 14) & 0x7F),
             static_cast<std::uint8_t> ((wordAddress >> 7) & 0x7F),
             static_cast<std::uint8_t> (wordAddress & 0x7F) };
}

std::array<std::uint8_t, 4> encodeByteAddress (std::uint32_t byteAddress)
{
    // The module is addressed in 16-bit words, so an odd byte address loses its last bit: 0x1000
    // and 0x1001 both give word 0x800.
    return encodeWordAddress (byteAddress / 2);
}

// Carries 14 bits, high part first: 300 becomes 02 2C, as 2 * 128 + 44. Higher bits are dropped.
std::array<std::uint8_t, 2> encodeValue (std::uint32_t value)
{
    return { static_cast<std::uint8_t> ((value >> 7) & 0x7F),
             static_cast<std::uint8_t> (value & 0x7F) };
}

// Each group of up to 7 bytes is sent without its top bits, followed by one byte that collects
// them, the first byte's bit highest. 81 02 FF becomes 01 02 7F 05, where 05 is binary 101. A
// short last group gets its own such byte.
Bytes pack (const std::uint8_t* data, std::size_t size)
{
    Bytes packed;
    packed.reserve (packedSize (size));

    for (std::size_t groupStart = 0; groupStart < size; groupStart += 7)
    {
        const auto groupEnd = std::min (size, groupStart + 7);
        unsigned highBits = 0;

        for (auto i = groupStart; i < groupEnd; ++i)
        {
            packed.push_back (static_cast<std::uint8_t> (data[i] & 0x7F));
            highBits = (highBits << 1) | (data[i] >> 7u);
        }

        packed.push_back (static_cast<std::uint8_t> (highBits));
    }

    return packed;
}

bool unpack (const std::uint8_t* packed, std::size_t packedLength,
             std::uint8_t* out, std::size_t capacity)
{
    // Tested before anything is written, so out is untouched on failure.
    if (unpackedSize (packedLength) > capacity)
        return false;

    for (std::size_t groupStart = 0; groupStart < packedLength; groupStart += 8)
    {
        // The last byte of a group holds the top bits, also in a short group: 01 02 7F 05 has 3
        // data bytes, and the shifts 2, 1, 0 restore 81 02 FF. A lone trailing byte yields
        // nothing.
        const auto dataCount = std::min<std::size_t> (8, packedLength - groupStart) - 1;
        const auto highBits = packed[groupStart + dataCount];

        for (std::size_t k = 0; k < dataCount; ++k)
        {
            const bool high = ((highBits >> (dataCount - 1 - k)) & 1) != 0;
            *out++ = static_cast<std::uint8_t> ((packed[groupStart + k] & 0x7F) | (high ? 0x80 : 0));
        }
    }

    return true;
}

// Adds up rotated bytes in two sums, by even and odd position within each 16. Even positions 0, 2
// to 14 rotate by 1, 2 to 7, then 0; odd positions 1, 3 to 15 by 7 down to 0. So 0x01 adds 2 at
// position 0 and 0x80 at position 1. The low 16 bits of each sum are returned, low byte first, odd
// sum before even.
std::array<std::uint8_t, checksumSize> blockChecksum (const std::uint8_t* data)
{
    std::uint32_t even = 0, odd = 0;

    for (std::size_t i = 0; i < dataBlockSize; ++i)
    {
        const auto j = static_cast<unsigned> (i % 16);

        if (j % 2 == 0)
            even += rotateLeft (data[i], (j / 2 + 1) % 8);
        else
            odd += rotateLeft (data[i], 7 - j / 2);
    }

    return { static_cast<std::uint8_t> (odd), static_cast<std::uint8_t> (odd >> 8),
             static_cast<std::uint8_t> (even), static_cast<std::uint8_t> (even >> 8) };
}

// The block must hold the data and the checksum bytes right behind it.
bool checksumMatches (const std::uint8_t* extendedBlock)
{
    const auto expected = blockChecksum (extendedBlock);
    return std::equal (expected.begin(), expected.end(), extendedBlock + dataBlockSize);
}

//==============================================================================
IncomingMessage classify (const std::uint8_t* message, std::size_t size)
{
    IncomingMessage result;

    if (message == nullptr || size < 1 || message[0] != sysexStart)
        return result;

    // At least 8 bytes, so that data[0] to data[5] below lie inside the message.
    if (size < minDataSize + 2)
        return result;

    const auto* data = message + 1;
    const auto dataSize = size - 2;

    if (! std::equal (std::begin (manufacturerId), std::end (manufacturerId), data))
        return result;

    const auto command = data[3], subCommand = data[4];

    if (command == transferCommand && subCommand == identifyReplySub)
    {
        result.kind = MessageKind::identifyReply;
        result.portIndex = data[5];
        // The seventh data byte is optional: in an 8-byte reply dataSize is 6, so data[6] is not
        // read and the blocks count as plain.
        result.extendedBlocks = dataSize >= 7 && data[6] == 0x01;
    }
    else if (command == transferCommand && subCommand == statusOrContinue)
    {
        result.kind = MessageKind::status;
        result.status = data[5];
    }
    else if (command == transferCommand && subCommand == dataPacket)
    {
        result.kind = MessageKind::readData;
        result.flow = data[5];
        // Points into the caller's message, so the result must not be used after that buffer is
        // gone. A message with no data after the flow byte gives length 0.
        result.packed = data + 6;
        result.packedLength = dataSize - 6;
    }
    else if (command == bootCommand && subCommand == bootQuerySub && data[5] == 0x00)
    {
        result.kind = MessageKind::bootReply;
    }

    return result;
}

//==============================================================================
Bytes identify (int portIndex)
{
    const std::uint8_t payload[] = { static_cast<std::uint8_t> (portIndex & 0x7F) };
    return frame (transferCommand, identifySub, payload, sizeof (payload));
}

Bytes bootQuery()
{
    return frame (bootCommand, bootQuerySub);
}

Bytes bootHandOver()
{
    const std::uint8_t payload[] = { 0x03 };
    return frame (bootCommand, bootHandOverSub, payload, sizeof (payload));
}

Bytes uploadStart()
{
    return frame (transferCommand, uploadStartSub);
}

Bytes writeAddress (std::uint32_t byteAddress)
{
    return addressMessage (byteAddress, addressWrite);
}

// Reads dataBlockSize bytes whatever the block holds, so a shorter last block must be filled up by
// the caller.
Bytes dataBlock (const std::uint8_t* block)
{
    const auto packed = pack (block, dataBlockSize);
    return frame (transferCommand, dataPacket, packed.data(), packed.size());
}

// Takes a word address, unlike writeAddress() and readRequest(), which take bytes and halve them.
// A byte address passed here would name a place twice as far on.
Bytes eraseSector (std::uint32_t wordAddress)
{
    const auto a = encodeWordAddress (wordAddress);
    return frame (transferCommand, eraseSub, a.data(), a.size());
}

Bytes start (std::uint32_t value)
{
    const auto v = encodeValue (value);
    return frame (transferCommand, startSub, v.data(), v.size());
}

// Differs from writeAddress() only in the last payload byte, which gives the direction.
Bytes readRequest (std::uint32_t byteAddress)
{
    return addressMessage (byteAddress, addressRead);
}

Bytes continueRequest()
{
    const std::uint8_t payload[] = { statusOrContinue };
    return frame (transferCommand, statusOrContinue, payload, sizeof (payload));
}
} // namespace sysex
