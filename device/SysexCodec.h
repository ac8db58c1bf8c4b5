#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The module's System Exclusive protocol as pure functions over byte arrays.

    Every message is F0 00 20 54, a command byte, a sub-command byte, a
    payload of 7-bit bytes and F7. Nothing here keeps state, so every function
    may be called from any thread.
*/
namespace sysex
{
using Bytes = std::vector<std::uint8_t>;

/** Data bytes carried by one Data block, and by one plain read block. */
constexpr std::size_t dataBlockSize = 4096;
/** A read block when the module announced extended blocks: data plus checksum. */
constexpr std::size_t extendedBlockSize = 4100;
constexpr std::size_t checksumSize = extendedBlockSize - dataBlockSize;
/** F0, the three ID bytes, command, sub-command and F7. */
constexpr std::size_t frameOverhead = 7;

/** Length of n bytes once packed: a high-bit byte after every group of up to 7. */
constexpr std::size_t packedSize (std::size_t n) { return n + (n + 6) / 7; }

/** Data bytes that unpacking a run of packed bytes yields. A trailing group of
    a single byte is a high-bit byte with no data and yields nothing. */
constexpr std::size_t unpackedSize (std::size_t packedLength)
{
    const auto rest = packedLength % 8;
    return packedLength / 8 * 7 + (rest > 0 ? rest - 1 : 0);
}

constexpr std::size_t packedBlockSize = 4682;
constexpr std::size_t dataBlockMessageSize = 4689;
static_assert (packedSize (dataBlockSize) == packedBlockSize, "");
static_assert (frameOverhead + packedBlockSize == dataBlockMessageSize, "");
static_assert (unpackedSize (packedBlockSize) == dataBlockSize, "");

/** Status bytes the module answers with. Any other value ends the current
    operation as if it had completed. */
constexpr std::uint8_t statusDone = 0x00;
constexpr std::uint8_t statusWait = 0x02;
constexpr std::uint8_t statusFailure = 0x03;

/** Flow flag of a read data packet that must not be answered with Continue. */
constexpr std::uint8_t flowNoContinue = 0x01;

//==============================================================================
/** F0 00 20 54, command, sub-command, the payload as given, F7. */
Bytes frame (std::uint8_t command, std::uint8_t subCommand,
             const std::uint8_t* payload = nullptr, std::size_t payloadSize = 0);

/** The four 7-bit bytes of a 28-bit word address, most significant first.
    Bits above bit 27 are dropped. */
std::array<std::uint8_t, 4> encodeWordAddress (std::uint32_t wordAddress);

/** The word address of a byte address (byteAddress / 2), encoded as above. */
std::array<std::uint8_t, 4> encodeByteAddress (std::uint32_t byteAddress);

/** A 14-bit value as two 7-bit bytes, high part first. Higher bits are dropped. */
std::array<std::uint8_t, 2> encodeValue (std::uint32_t value);

/** Packs 8-bit data into 7-bit bytes; the result is packedSize (size) long. */
Bytes pack (const std::uint8_t* data, std::size_t size);

/** Unpacks one packet's packed bytes into out.

    Writes exactly unpackedSize (packedLength) bytes. If they would not fit in
    capacity, nothing is written and false is returned. Bit 7 of each data
    byte comes from its group's high-bit byte alone.
*/
bool unpack (const std::uint8_t* packed, std::size_t packedLength,
             std::uint8_t* out, std::size_t capacity);

/** The checksum of a read block's dataBlockSize data bytes, in the order the
    module sends it after the data (bytes 4096 to 4099 of an extended block). */
std::array<std::uint8_t, checksumSize> blockChecksum (const std::uint8_t* data);

/** True when the last checksumSize bytes of an extendedBlockSize block match its data. */
bool checksumMatches (const std::uint8_t* extendedBlock);

//==============================================================================
enum class MessageKind
{
    none,           ///< not a message for us: ignore it without any reaction
    identifyReply,
    bootReply,
    status,
    readData
};

/** What classify() found in a message from the module. Only the fields of
    the found kind are set. */
struct IncomingMessage
{
    MessageKind kind = MessageKind::none;
    std::uint8_t portIndex = 0;     ///< identifyReply: the port index of the Identify
    bool extendedBlocks = false;    ///< identifyReply: read blocks carry a checksum
    std::uint8_t status = 0;        ///< status: the status byte
    std::uint8_t flow = 0;          ///< readData: the flow flag
    const std::uint8_t* packed = nullptr; ///< readData: packed bytes, pointing into the message
    std::size_t packedLength = 0;

    /** A read packet whose data size is below 8 carries no data: it counts as
        a sign of life and is otherwise dropped. */
    bool carriesData() const { return packedLength >= 2; }
};

/** Classifies a message of any length, reading only within [message, message + size).
    The closing byte is not examined; bytes are not checked for bit 7. */
IncomingMessage classify (const std::uint8_t* message, std::size_t size);

//==============================================================================
// Messages from host to module.

/** Identify on the output with this index (masked to 7 bits). */
Bytes identify (int portIndex);
Bytes bootQuery();
Bytes bootHandOver();
/** Announces an unaddressed upload; the module does not answer it. */
Bytes uploadStart();
/** Sets where the following Data blocks are written; the module does not answer it. */
Bytes writeAddress (std::uint32_t byteAddress);
/** One Data block of dataBlockSize bytes; the message is dataBlockMessageSize long. */
Bytes dataBlock (const std::uint8_t* block);
/** Erases the sector whose first word is at wordAddress. */
Bytes eraseSector (std::uint32_t wordAddress);
/** Starts an uploaded program with a 14-bit value. */
Bytes start (std::uint32_t value);
/** Asks for the read block at byteAddress. */
Bytes readRequest (std::uint32_t byteAddress);
/** Asks for the next read data packet of the current block. */
Bytes continueRequest();
} // namespace sysex
