/*
 * Checks the sysex codec in both directions: packing of 8-bit data into 7-bit bytes, addresses,
 * values and checksums, the finished host messages, and the sorting of incoming ones. Fixed
 * vectors pin the exact bytes, and random data then shows that pack and unpack undo each other at
 * each length up to an extended block. The incoming side runs from one shared list of good
 * messages, read whole and then cut at each shorter length. Buffers that must not be overrun are
 * heap blocks of the exact size.
 */
#include "device/SysexCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace
{
using sysex::Bytes;
using sysex::MessageKind;

// Byte vectors are compared as text so that a failure prints readable hex.
std::string hex (const Bytes& bytes)
{
    std::string text;
    // Room for two digits, the space and the closing zero.
    char digits[4];

    for (auto b : bytes)
    {
        std::snprintf (digits, sizeof (digits), "%02X ", b);
        text += digits;
    }

    return text;
}

template <std::size_t n>
Bytes toBytes (const std::array<std::uint8_t, n>& a) { return Bytes (a.begin(), a.end()); }

// An empty vector may give a null data(), so pack has to accept null with a length of 0.
Bytes packed (const Bytes& data) { return sysex::pack (data.data(), data.size()); }

// Sizes the output with unpackedSize, so a wrong size shows up here as a refused unpack. It uses
// EXPECT because the ASSERT macros cannot be used in a function that returns a value; after a
// failure the result is still returned and compared.
Bytes unpacked (const Bytes& packedBytes)
{
    Bytes out (sysex::unpackedSize (packedBytes.size()));
    EXPECT_TRUE (sysex::unpack (packedBytes.data(), packedBytes.size(), out.data(), out.size()));
    return out;
}

Bytes blockWith (std::uint8_t fill) { return Bytes (sysex::dataBlockSize, fill); }

// Zero bytes add nothing to the sums, so the checksum of such a block shows how one position is
// rotated and which sum it goes to.
Bytes blockWithOneByte (std::size_t position, std::uint8_t value)
{
    auto block = blockWith (0);
    block[position] = value;
    return block;
}

// The result is two 16-bit sums, O then E, low byte first. Bytes at odd positions go to O, even
// ones to E, after a left rotation set by their place in a line of 16. With all bytes 01, a line
// adds the eight rotations 1 + 2 + ... + 128 = 255 to each sum, and 256 lines give 0xFF00, stored
// as 00 FF. With all FF, 2048 * 255 wraps to 0xF800.
Bytes checksumOf (const Bytes& block) { return toBytes (sysex::blockChecksum (block.data())); }

// Puts F0 00 20 54 in front of the body. The closing F7 is not added, so a body must bring its
// own; some rows leave it out on purpose. Body byte 0 lands at index 4, which makes the third body
// byte index 6.
Bytes withHeader (const Bytes& body)
{
    Bytes message (4 + body.size());
    message[0] = 0xF0;
    message[1] = 0x00;
    message[2] = 0x20;
    message[3] = 0x54;
    std::copy (body.begin(), body.end(), message.begin() + 4);
    return message;
}

// For a read packet the result points into message, so keep the vector alive for as long as packed
// is used.
sysex::IncomingMessage classify (const Bytes& message) { return sysex::classify (message.data(), message.size()); }

struct VectorCase
{
    const char* what;
    Bytes actual;
    Bytes expected;
};
} // namespace

//==============================================================================
TEST (SysexCodecVectors, encodingsMatchTheKnownBytes)
{
    // Up to seven data bytes are followed by one byte with their high bits: 81 02 FF becomes 01 02
    // 7F and then 05. A group with no data bytes before its high-bit byte unpacks to nothing.
    // Addresses go out as words in four 7-bit parts, highest first: byte address 0x40000 is word
    // 0x20000, bit 17, which is bit 3 of the second part, so 00 08 00 00. Values use two parts:
    // 300 = 2 * 128 + 44, so 02 2C.
    const VectorCase cases[] = {
        { "pack 81 02 FF", packed ({ 0x81, 0x02, 0xFF }), { 0x01, 0x02, 0x7F, 0x05 } },
        { "unpack 01 02 7F 05", unpacked ({ 0x01, 0x02, 0x7F, 0x05 }), { 0x81, 0x02, 0xFF } },
        { "pack a full group: byte 0 owns 40, byte 6 owns 01",
          packed ({ 0x80, 0, 0, 0, 0, 0, 0x01 }), { 0, 0, 0, 0, 0, 0, 0x01, 0x40 } },
        { "unpack a full group", unpacked ({ 0, 0, 0, 0, 0, 0, 0x01, 0x40 }), { 0x80, 0, 0, 0, 0, 0, 0x01 } },
        { "pack 7-bit text", packed ({ 0x61, 0x62, 0x63 }), { 0x61, 0x62, 0x63, 0x00 } },
        { "pack nothing", packed ({}), {} },
        { "unpack a trailing group of one byte",
          unpacked ({ 1, 2, 3, 4, 5, 6, 7, 0x7F, 0x7F }), { 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87 } },
        { "unpack a lone high-bit byte", unpacked ({ 0x7F }), {} },
        { "unpack takes bit 7 from the high-bit byte alone", unpacked ({ 0x81, 0x00 }), { 0x01 } },
        { "byte address 0x40000", toBytes (sysex::encodeByteAddress (0x40000)), { 0x00, 0x08, 0x00, 0x00 } },
        { "byte address 0", toBytes (sysex::encodeByteAddress (0)), { 0x00, 0x00, 0x00, 0x00 } },
        { "odd byte address rounds down", toBytes (sysex::encodeByteAddress (0x40001)), { 0x00, 0x08, 0x00, 0x00 } },
        { "word address 0x20000", toBytes (sysex::encodeWordAddress (0x20000)), { 0x00, 0x08, 0x00, 0x00 } },
        { "highest word address", toBytes (sysex::encodeWordAddress (0x0FFFFFFF)), { 0x7F, 0x7F, 0x7F, 0x7F } },
        { "word address bits split 7 by 7", toBytes (sysex::encodeWordAddress (0x0204081)), { 0x01, 0x01, 0x01, 0x01 } },
        { "value 0", toBytes (sysex::encodeValue (0)), { 0x00, 0x00 } },
        { "value 300", toBytes (sysex::encodeValue (300)), { 0x02, 0x2C } },
        { "value 0x3FFF", toBytes (sysex::encodeValue (0x3FFF)), { 0x7F, 0x7F } },
        { "checksum of all 01", checksumOf (blockWith (0x01)), { 0x00, 0xFF, 0x00, 0xFF } },
        { "checksum of all 00", checksumOf (blockWith (0x00)), { 0x00, 0x00, 0x00, 0x00 } },
        { "checksum sums wrap at 16 bits", checksumOf (blockWith (0xFF)), { 0x00, 0xF8, 0x00, 0xF8 } },
        { "checksum: position 0 rotates by 1 into E", checksumOf (blockWithOneByte (0, 0x80)), { 0, 0, 0x01, 0 } },
        { "checksum: position 1 rotates by 7 into O", checksumOf (blockWithOneByte (1, 0x03)), { 0x81, 0, 0, 0 } },
        { "checksum: position 12 rotates by 7 into E", checksumOf (blockWithOneByte (12, 0x02)), { 0, 0, 0x01, 0 } },
        { "checksum: position 13 rotates by 1 into O", checksumOf (blockWithOneByte (13, 0x40)), { 0x80, 0, 0, 0 } },
        { "checksum: position 14 is not rotated", checksumOf (blockWithOneByte (14, 0x80)), { 0, 0, 0x80, 0 } },
        { "checksum: position 15 is not rotated", checksumOf (blockWithOneByte (15, 0x80)), { 0x80, 0, 0, 0 } },
        { "checksum: position 4082 (line 255, j 2) rotates by 2", checksumOf (blockWithOneByte (4082, 0x81)), { 0, 0, 0x06, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hex (c.actual), hex (c.expected)) << c.what;
}

TEST (SysexCodecVectors, hostMessagesMatchTheCommandTable)
{
    // Mind the units: writeAddress and readRequest take a byte address, eraseSector a word
    // address, so 0x40000 and 0x20000 give the same four bytes. Write address and read request
    // share sub-command 02 and differ in the byte before F7, 00 or 01.
    const VectorCase cases[] = {
        { "identify on port 3", sysex::identify (3), withHeader ({ 0x7D, 0x08, 0x03, 0xF7 }) },
        { "boot query", sysex::bootQuery(), withHeader ({ 0x05, 0x06, 0xF7 }) },
        { "boot hand-over", sysex::bootHandOver(), withHeader ({ 0x05, 0x08, 0x03, 0xF7 }) },
        { "upload start", sysex::uploadStart(), withHeader ({ 0x7D, 0x03, 0xF7 }) },
        { "write address", sysex::writeAddress (0x40000), withHeader ({ 0x7D, 0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0xF7 }) },
        { "erase sector takes a word address", sysex::eraseSector (0x20000), withHeader ({ 0x7D, 0x04, 0x00, 0x08, 0x00, 0x00, 0xF7 }) },
        { "start with 300", sysex::start (300), withHeader ({ 0x7D, 0x05, 0x02, 0x2C, 0xF7 }) },
        { "read request", sysex::readRequest (0x40000), withHeader ({ 0x7D, 0x02, 0x00, 0x08, 0x00, 0x00, 0x01, 0xF7 }) },
        { "continue", sysex::continueRequest(), withHeader ({ 0x7D, 0x00, 0x00, 0xF7 }) },
        { "frame with payload", sysex::frame (0x7D, 0x05, Bytes { 0x01, 0x02 }.data(), 2), withHeader ({ 0x7D, 0x05, 0x01, 0x02, 0xF7 }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hex (c.actual), hex (c.expected)) << c.what;
}

TEST (SysexCodecVectors, dataBlockFramesTheWholePackedBlock)
{
    Bytes block (sysex::dataBlockSize);
    // Steps through all 256 byte values, so high bits have to be packed as well.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t> (i * 37 + 11);

    const auto message = sysex::dataBlock (block.data());
    ASSERT_EQ (message.size(), sysex::dataBlockMessageSize);
    // Header, command and sub-command make six bytes, and the packed data follows at once. An
    // incoming read packet has a flow byte in between, so its data starts at index 7.
    EXPECT_EQ (hex (Bytes (message.begin(), message.begin() + 6)), hex (withHeader ({ 0x7D, 0x01 })));
    EXPECT_EQ (message.back(), 0xF7);
    EXPECT_EQ (Bytes (message.begin() + 6, message.end() - 1), packed (block));
}

//==============================================================================
TEST (SysexCodecPacking, randomDataOfEveryLengthRoundTrips)
{
    // The fixed seed makes a failing length repeat with the same data.
    std::mt19937 random (4682);
    Bytes data;

    for (std::size_t n = 0; n <= sysex::extendedBlockSize; ++n)
    {
        data.resize (n);
        for (auto& b : data)
            b = static_cast<std::uint8_t> (random());

        const auto p = packed (data);
        // One high-bit byte for each started group of seven: 7 bytes pack to 8, and 10 pack to 10
        // + 16 / 7 = 12.
        ASSERT_EQ (p.size(), n + (n + 6) / 7) << "length " << n;
        ASSERT_EQ (sysex::unpackedSize (p.size()), n) << "length " << n;

        // Bit 7 marks status bytes in MIDI, so one left in the packed data would break the
        // message.
        for (auto b : p)
            ASSERT_LT (b, 0x80) << "length " << n;

        // Exactly sized heap buffer, so an overrun shows under the address sanitizer.
        std::unique_ptr<std::uint8_t[]> out (new std::uint8_t[n]);
        ASSERT_TRUE (sysex::unpack (p.data(), p.size(), out.get(), n)) << "length " << n;
        ASSERT_EQ (Bytes (out.get(), out.get() + n), data) << "length " << n;
    }

    // 4096 + 4102 / 7 = 4096 + 586. The four bytes more of 4100 still fit the last group, so no
    // further high-bit byte is needed.
    EXPECT_EQ (sysex::packedSize (4096), 4682u);
    EXPECT_EQ (sysex::packedSize (4100), 4686u);
}

TEST (SysexCodecPacking, unpackRefusesToOverfillAndWritesNothing)
{
    const Bytes p = packed (Bytes (10, 0xAA)); // 12 packed bytes, 10 data bytes
    Bytes out (16, 0x55);

    // The size is checked before the first write: with room for 9 of 10 bytes, the output must be
    // left untouched.
    EXPECT_FALSE (sysex::unpack (p.data(), p.size(), out.data(), 9));
    EXPECT_EQ (out, Bytes (16, 0x55));

    EXPECT_TRUE (sysex::unpack (p.data(), p.size(), out.data(), 10));
    EXPECT_EQ (Bytes (out.begin(), out.begin() + 10), Bytes (10, 0xAA));
    // The buffer is larger than the size passed in; the bytes past 10 prove that no more than the
    // data is written.
    EXPECT_EQ (Bytes (out.begin() + 10, out.end()), Bytes (6, 0x55));

    EXPECT_TRUE (sysex::unpack (nullptr, 0, nullptr, 0));
    const std::uint8_t lone = 0x7F;
    // A lone high-bit byte holds no data, so a null output of size 0 is enough.
    EXPECT_TRUE (sysex::unpack (&lone, 1, nullptr, 0));
}

// An extended block is a data block followed by its four checksum bytes, in the order
// blockChecksum returns them.
TEST (SysexCodecChecksum, extendedBlockMatchesOnlyItsOwnChecksum)
{
    Bytes block (sysex::extendedBlockSize);
    for (std::size_t i = 0; i < sysex::dataBlockSize; ++i)
        block[i] = static_cast<std::uint8_t> (i ^ (i >> 5));

    const auto sum = sysex::blockChecksum (block.data());
    std::copy (sum.begin(), sum.end(), block.begin() + sysex::dataBlockSize);
    EXPECT_TRUE (sysex::checksumMatches (block.data()));

    // Damages the first byte, one in the middle, the first checksum byte and the last byte of the
    // block, so both the data and the stored sums are shown to count.
    for (std::size_t i : { std::size_t (0), std::size_t (2049), sysex::dataBlockSize, sysex::extendedBlockSize - 1 })
    {
        auto damaged = block;
        damaged[i] ^= 0x10;
        EXPECT_FALSE (sysex::checksumMatches (damaged.data())) << "byte " << i << " changed";
    }
}

//==============================================================================
namespace
{
// The defaults are what classify must report for fields that do not apply to a kind. Rows are
// filled by position, so a new field belongs at the end.
struct GoodMessage
{
    const char* what;
    Bytes bytes;
    MessageKind kind;
    std::uint8_t portIndex = 0;
    bool extendedBlocks = false;
    std::uint8_t status = 0;
    std::uint8_t flow = 0;
};

const std::vector<GoodMessage>& goodMessages()
{
    // The two identify rows ending in 01 show the rule for extendedBlocks: the byte at index 7
    // must be 01 and another byte must follow it. With 8 bytes in all, that 01 stands in the
    // closing place and does not count. The value 02 does not count either. The closing byte
    // itself need not be F7.
    static const std::vector<GoodMessage> messages {
        { "identify reply, plain blocks", withHeader ({ 0x7D, 0x09, 0x01, 0xF7 }), MessageKind::identifyReply, 1 },
        { "identify reply, extended blocks", withHeader ({ 0x7D, 0x09, 0x01, 0x01, 0xF7 }), MessageKind::identifyReply, 1, true },
        { "identify reply, closing byte not examined", withHeader ({ 0x7D, 0x09, 0x01, 0x01 }), MessageKind::identifyReply, 1, false },
        { "identify reply, other block byte", withHeader ({ 0x7D, 0x09, 0x02, 0x02, 0xF7 }), MessageKind::identifyReply, 2, false },
        { "identify reply with trailing bytes", withHeader ({ 0x7D, 0x09, 0x00, 0x01, 0x33, 0x44, 0xF7 }), MessageKind::identifyReply, 0, true },
        { "status done", withHeader ({ 0x7D, 0x00, 0x00, 0xF7 }), MessageKind::status },
        { "status wait", withHeader ({ 0x7D, 0x00, 0x02, 0xF7 }), MessageKind::status, 0, false, 0x02 },
        { "status, closing byte not examined", withHeader ({ 0x7D, 0x00, 0x03, 0x00 }), MessageKind::status, 0, false, 0x03 },
        { "boot reply", withHeader ({ 0x05, 0x06, 0x00, 0xF7 }), MessageKind::bootReply },
        { "read packet without data", withHeader ({ 0x7D, 0x01, 0x01, 0xF7 }), MessageKind::readData, 0, false, 0, 0x01 },
        { "read packet", withHeader ({ 0x7D, 0x01, 0x00, 0x01, 0x02, 0x7F, 0x05, 0xF7 }), MessageKind::readData },
    };
    return messages;
}

/** A copy in a heap block of exactly size bytes, so that reading past it shows under the address sanitizer. */
std::unique_ptr<std::uint8_t[]> exactCopy (const Bytes& bytes, std::size_t size)
{
    // size must not exceed bytes.size(), as the copy reads that many bytes from the front. A size
    // of 0 gives an empty but valid block.
    std::unique_ptr<std::uint8_t[]> copy (new std::uint8_t[size]);
    std::copy (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (size), copy.get());
    return copy;
}
} // namespace

TEST (SysexCodecClassify, goodMessagesGiveTheirFields)
{
    for (const auto& m : goodMessages())
    {
        const auto copy = exactCopy (m.bytes, m.bytes.size());
        const auto found = sysex::classify (copy.get(), m.bytes.size());

        EXPECT_EQ (found.kind, m.kind) << m.what;
        EXPECT_EQ (found.portIndex, m.portIndex) << m.what;
        EXPECT_EQ (found.extendedBlocks, m.extendedBlocks) << m.what;
        EXPECT_EQ (found.status, m.status) << m.what;
        EXPECT_EQ (found.flow, m.flow) << m.what;

        if (m.kind == MessageKind::readData)
        {
            // The data is not copied: packed points at index 7 of the caller's buffer, after
            // header, command, sub-command and flow byte. The length leaves out those seven and
            // the closing byte, so the 12 byte packet has 4.
            EXPECT_EQ (found.packed, copy.get() + 7) << m.what;
            EXPECT_EQ (found.packedLength, m.bytes.size() - 8) << m.what;
        }
    }
}

// Data size leaves out F0 and the closing byte, so 8 means a 10 byte message. The three messages
// have 0, 1 and 2 packed bytes; a single one could only be a high-bit byte without data, so it
// does not count.
TEST (SysexCodecClassify, readPacketCarriesDataFromDataSizeEight)
{
    EXPECT_FALSE (classify (withHeader ({ 0x7D, 0x01, 0x00, 0xF7 })).carriesData());
    EXPECT_FALSE (classify (withHeader ({ 0x7D, 0x01, 0x00, 0x7F, 0xF7 })).carriesData());
    EXPECT_TRUE (classify (withHeader ({ 0x7D, 0x01, 0x00, 0x01, 0x00, 0xF7 })).carriesData());
}

TEST (SysexCodecClassify, everyTruncationIsIgnoredOrKeepsItsPackedRunInside)
{
    for (const auto& m : goodMessages())
    {
        // Whatever byte ends up last is taken as the closing one. The 12 byte packet cut to 11
        // thus reports 3 packed bytes, and the run stays inside the block.
        for (std::size_t size = 0; size < m.bytes.size(); ++size)
        {
            const auto copy = exactCopy (m.bytes, size);
            const auto found = sysex::classify (copy.get(), size);

            // The kind is decided by the first 7 bytes, so a message of data size 6 already shows it.
            EXPECT_EQ (found.kind, size < 8 ? MessageKind::none : m.kind) << m.what << ", " << size << " bytes";

            if (found.kind == MessageKind::readData)
            {
                EXPECT_EQ (found.packed, copy.get() + 7) << m.what << ", " << size << " bytes";
                EXPECT_EQ (found.packedLength, size - 8) << m.what << ", " << size << " bytes";
            }
        }
    }
}

TEST (SysexCodecClassify, oversizedReadPacketSpansTheWholeMessage)
{
    // Resized to 100000 bytes, the message must give a packed length of 99992: the length is not
    // capped at a block's size, so a caller that unpacks it has to give its own limit.
    auto message = withHeader ({ 0x7D, 0x01, 0x00 });
    message.resize (100000, 0x11);
    message.back() = 0xF7;

    const auto found = classify (message);
    EXPECT_EQ (found.kind, MessageKind::readData);
    EXPECT_EQ (found.packedLength, message.size() - 8);
}

TEST (SysexCodecClassify, foreignAndUnknownMessagesAreIgnored)
{
    // Mostly good messages with one thing wrong: a header byte, the length, or a sub-command under
    // the other command. Messages the host itself sends, such as Identify and the address message,
    // must not be taken for replies either.
    const std::pair<const char*, Bytes> cases[] = {
        { "empty", {} },
        { "lone F0", { 0xF0 } },
        { "data size 5", withHeader ({ 0x7D, 0x00, 0xF7 }) },
        { "not starting with F0", { 0xF7, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 } },
        { "ID 00 20 55", { 0xF0, 0x00, 0x20, 0x55, 0x7D, 0x00, 0x00, 0xF7 } },
        { "ID 00 21 54", { 0xF0, 0x00, 0x21, 0x54, 0x7D, 0x00, 0x00, 0xF7 } },
        { "ID 01 20 54", { 0xF0, 0x01, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 } },
        { "boot reply with a non-zero byte", withHeader ({ 0x05, 0x06, 0x01, 0xF7 }) },
        { "our own Identify", withHeader ({ 0x7D, 0x08, 0x00, 0xF7 }) },
        { "address message", withHeader ({ 0x7D, 0x02, 0, 0, 0, 0, 0x01, 0xF7 }) },
        { "boot hand-over", withHeader ({ 0x05, 0x08, 0x03, 0xF7 }) },
        { "boot sub-command under the transfer command", withHeader ({ 0x7D, 0x06, 0x00, 0xF7 }) },
        { "transfer sub-command under the boot command", withHeader ({ 0x05, 0x00, 0x00, 0xF7 }) },
    };

    for (const auto& c : cases)
    {
        const auto copy = exactCopy (c.second, c.second.size());
        EXPECT_EQ (sysex::classify (copy.get(), c.second.size()).kind, MessageKind::none) << c.first;
    }

    // Null with length 0 must be turned away by the size check, before a byte is read.
    EXPECT_EQ (sysex::classify (nullptr, 0).kind, MessageKind::none);
}
