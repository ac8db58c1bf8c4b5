#include "device/SysexCodec.h"
#include "sim/SimSysex.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <algorithm>
#include <vector>

// On Windows the module's answers come through JUCE's winmm input: it keeps 32
// buffers of 256 bytes queued with the driver, and the bytes of every buffer
// the driver fills (MIM_LONGDATA), or of every short message (MIM_DATA), go
// through a MidiDataConcatenator to the callback JuceMidiBackend's input port
// implements. A read packet of a whole block is 4690 bytes (a Data block's
// 4689 and the flow flag): 19 buffers. These tests feed the same JUCE class
// the same way, with no device, and look at what the port hands to the link.
namespace
{
using sysex::Bytes;

constexpr std::size_t winmmBufferSize = 256;
constexpr std::uint8_t timingClock = 0xF8, activeSensing = 0xFE;

/** One read data packet as the module sends it: a whole block, packed. */
Bytes readPacket (std::uint8_t seed)
{
    Bytes block (SimSysex::blockSize);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t> (i * 7 + seed);

    Bytes payload { sysex::flowNoContinue };
    const auto packed = SimSysex::pack (block.data(), block.size());
    payload.insert (payload.end(), packed.begin(), packed.end());
    return SimSysex::frame (0x7D, 0x01, payload);
}

/** The input port's side of JUCE's callback: the complete messages, in order.
    Partial SysEx is ignored, as it is by JuceMidiBackend's port. */
struct PortCallback
{
    std::vector<Bytes> messages;

    void handleIncomingMidiMessage (void*, const juce::MidiMessage& m)
    {
        messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}
};

/** What the driver hands over: long data cut into buffers, short messages whole. */
struct Delivery
{
    std::vector<Bytes> buffers;

    Delivery& longData (const Bytes& bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); at += winmmBufferSize)
            buffers.emplace_back (bytes.begin() + (std::ptrdiff_t) at,
                                  bytes.begin() + (std::ptrdiff_t) std::min (bytes.size(), at + winmmBufferSize));
        return *this;
    }

    Delivery& shortMessage (std::uint8_t status)
    {
        buffers.push_back ({ status });
        return *this;
    }
};

std::vector<Bytes> received (const Delivery& delivery)
{
    juce::MidiDataConcatenator concatenator (4096); // the size JUCE's winmm input starts with
    PortCallback port;
    for (const auto& buffer : delivery.buffers)
        concatenator.pushMidiData (buffer.data(), (int) buffer.size(), 0.0, (void*) nullptr, port);
    return port.messages;
}

std::vector<Bytes> readDataAmong (const std::vector<Bytes>& messages)
{
    std::vector<Bytes> found;
    for (const auto& m : messages)
        if (sysex::classify (m.data(), m.size()).kind == sysex::MessageKind::readData)
            found.push_back (m);
    return found;
}

Bytes concat (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Bytes firstBytes (const Bytes& bytes, std::size_t n) { return Bytes (bytes.begin(), bytes.begin() + (std::ptrdiff_t) n); }
} // namespace

TEST (WinmmInputReassembly, readPacketsSpreadOverBuffersReachThePortWhole)
{
    const auto a = readPacket (1), b = readPacket (2);
    ASSERT_EQ (a.size(), sysex::dataBlockMessageSize + 1);

    // clock and active sensing arrive as short messages between two buffers
    Delivery withRealTime;
    withRealTime.longData (firstBytes (a, 5 * winmmBufferSize)).shortMessage (timingClock).shortMessage (activeSensing);
    withRealTime.longData (Bytes (a.begin() + 5 * winmmBufferSize, a.end()));

    const struct
    {
        const char* what;
        Delivery delivery;
        std::vector<Bytes> expected;
        std::size_t messages;
    } cases[] = {
        { "one packet", Delivery().longData (a), { a }, 1 },
        { "two packets, each from a fresh buffer", Delivery().longData (a).longData (b), { a, b }, 2 },
        { "two packets streamed, the second starting inside a buffer", Delivery().longData (concat (a, b)), { a, b }, 2 },
        { "real-time bytes between the buffers of a packet", withRealTime, { a }, 3 },
    };

    for (const auto& c : cases)
    {
        const auto messages = received (c.delivery);
        EXPECT_EQ (messages.size(), c.messages) << c.what;
        EXPECT_TRUE (readDataAmong (messages) == c.expected) << c.what;
    }
}

TEST (WinmmInputReassembly, aPacketThatLostItsEndNeverReachesTheLinkAsReadData)
{
    // The driver lost the packet's last buffer (it had none queued), F7 included.
    const auto a = readPacket (1), b = readPacket (2);
    const auto cut = firstBytes (a, 17 * winmmBufferSize + 100);

    // The next packet in a fresh buffer arrives whole; one that starts inside
    // the buffer holding the cut packet's tail is lost too (JUCE takes its
    // first data byte for a length), so only a silence follows, which the
    // link answers by asking again. A cut packet is never read data.
    const struct
    {
        const char* what;
        Delivery delivery;
        std::vector<Bytes> expected;
    } cases[] = {
        { "next packet in a fresh buffer", Delivery().longData (cut).longData (b), { b } },
        { "next packet inside the same buffer", Delivery().longData (concat (cut, b)), {} },
        { "nothing after it", Delivery().longData (cut), {} },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (readDataAmong (received (c.delivery)) == c.expected) << c.what;
}
