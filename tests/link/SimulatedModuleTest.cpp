// Conformance of the simulated drum module and the virtual MIDI backend, driven
// with raw host messages built here by hand.

#include "sim/VirtualMidiBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Upper bound for a wait on the module or a host, not a delay: a wait ends as soon as its
// condition holds, so a passing test seldom spends this time.
constexpr auto timeout = 5000ms;

//==============================================================================
// The host's side of the wire, written independently of the module's code.

Bytes sysex (const Bytes& body)
{
    // The four header bytes put the body at index 4. The fixed indices used further on rest on
    // this: command group at 4, command at 5, first argument at 6.
    Bytes message { 0xF0, 0x00, 0x20, 0x54 };
    message.insert (message.end(), body.begin(), body.end());
    message.push_back (0xF7);
    return message;
}

// Packs groups of up to seven bytes as their low seven bits followed by one byte of collected high
// bits. The first byte of a group ends up in the highest used bit: 81 02 FF becomes 01 02 7F and
// then binary 101, 05. A short last group gets its own high-bit byte, right-aligned, so the
// decoder has to know the group's length.
Bytes pack7 (const Bytes& data)
{
    Bytes out;

    for (std::size_t start = 0; start < data.size(); start += 7)
    {
        const std::size_t end = std::min (data.size(), start + 7);
        std::uint8_t high = 0;

        for (std::size_t i = start; i < end; ++i)
        {
            out.push_back (data[i] & 0x7F);
            high = static_cast<std::uint8_t> ((high << 1) | (data[i] >> 7));
        }

        out.push_back (high);
    }

    return out;
}

// Reverses pack7. The last byte of a group holds the high bits, so byte k of count data bytes
// takes bit count - 1 - k. For 01 02 7F 05, count is 3 and the bits 1, 0, 1 restore 81 02 FF.
Bytes unpack7 (const std::uint8_t* packed, std::size_t size)
{
    Bytes out;

    for (std::size_t start = 0; start < size; start += 8)
    {
        // A last group may be shorter than eight bytes. The loop condition leaves at least one
        // byte here, so the subtraction can't wrap; a lone byte gives a count of 0 and adds no
        // data.
        const std::size_t count = std::min<std::size_t> (8, size - start) - 1;

        for (std::size_t k = 0; k < count; ++k)
            out.push_back (static_cast<std::uint8_t> (packed[start + k] | (((packed[start + count] >> (count - 1 - k)) & 1) << 7)));
    }

    return out;
}

// Splits the word address into four 7-bit bytes, highest first, because a data byte inside a SysEx
// message must stay below 0x80. The division drops the lowest bit, so an odd byte address comes
// out as the even one before it.
Bytes wordAddress (std::uint32_t byteAddress)
{
    const std::uint32_t word = byteAddress / 2;
    return { std::uint8_t ((word >> 21) & 0x7F), std::uint8_t ((word >> 14) & 0x7F),
             std::uint8_t ((word >> 7) & 0x7F), std::uint8_t (word & 0x7F) };
}

// The tail goes after the address. For command 02 that last byte decides between a write (00) and
// a read (01).
Bytes withAddress (Bytes body, std::uint32_t byteAddress, std::initializer_list<std::uint8_t> tail = {})
{
    const auto address = wordAddress (byteAddress);
    body.insert (body.end(), address.begin(), address.end());
    body.insert (body.end(), tail);
    return sysex (body);
}

Bytes identify (std::uint8_t port)          { return sysex ({ 0x7D, 0x08, port }); }
Bytes bootQuery()                           { return sysex ({ 0x05, 0x06 }); }
Bytes uploadStart()                         { return sysex ({ 0x7D, 0x03 }); }
// The value travels as two 7-bit halves, high half first: 300 is 2 * 128 + 44 and goes out as 02
// 2C. Bits above the fourteenth are lost.
Bytes startProgram (int value)              { return sysex ({ 0x7D, 0x05, std::uint8_t ((value >> 7) & 0x7F), std::uint8_t (value & 0x7F) }); }
// These are the same bytes as status (0x00). Only the direction tells them apart: from the host
// they mean Continue, from the module success.
Bytes continueRead()                        { return sysex ({ 0x7D, 0x00, 0x00 }); }
Bytes eraseSector (std::uint32_t address)   { return withAddress ({ 0x7D, 0x04 }, address); }
Bytes writeAddress (std::uint32_t address)  { return withAddress ({ 0x7D, 0x02 }, address, { 0x00 }); }
Bytes readRequest (std::uint32_t address)   { return withAddress ({ 0x7D, 0x02 }, address, { 0x01 }); }
Bytes status (std::uint8_t value)           { return sysex ({ 0x7D, 0x00, value }); }

// Pads short data with zeros to a full 4096-byte block, so dataBlock ({}) is a valid block of
// zeros. Packing adds 586 high-bit bytes, which with the header, the two command bytes and the end
// byte makes a message of 4 + 2 + 4682 + 1 = 4689 bytes.
Bytes dataBlock (const Bytes& data)
{
    Bytes block = data;
    block.resize (4096, 0x00);
    Bytes body { 0x7D, 0x01 };
    const auto packed = pack7 (block);
    body.insert (body.end(), packed.begin(), packed.end());
    return sysex (body);
}

/** A driver program: 16 bytes of code, the sector table (size KiB, count), a zero entry. */
Bytes driverProgram (const std::vector<std::pair<int, int>>& table)
{
    // The table entries are 16-bit pairs with the low byte first, so { 64, 4 } is stored as 40 00
    // 04 00. The zero entry has to follow them directly, since the filler after it is not zero and
    // would otherwise read as more entries.
    Bytes program (16, 0x4E);

    for (const auto& [sizeKiB, count] : table)
        program.insert (program.end(), { std::uint8_t (sizeKiB), std::uint8_t (sizeKiB >> 8),
                                         std::uint8_t (count), std::uint8_t (count >> 8) });

    program.insert (program.end(), { 0, 0, 0, 0 });
    // 5000 bytes split into 4096 and 904, so an upload also covers a last block that has to be
    // padded.
    program.resize (5000, 0x4E);    // two upload blocks
    return program;
}

Bytes filled (std::size_t size, std::uint8_t value) { return Bytes (size, value); }

// The step of 7 is odd, so 256 consecutive bytes take 256 different values, many with the high bit
// set. Different seeds give blocks that differ at every position, which shows up swapped or
// misplaced blocks.
Bytes counting (std::size_t size, std::uint8_t seed)
{
    Bytes data (size);

    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t> (i * 7 + seed);

    return data;
}

//==============================================================================
/** Collects what arrives on the inputs it listens to. */
class TestHost : public MidiPortListener
{
public:
    void portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // The bytes are copied here, so nothing later depends on the caller's buffer outliving
            // the call.
            messages.emplace_back (data, data + size);
            sources.push_back (source.getName());
            threads.insert (std::this_thread::get_id());
        }

        // Notifying after the lock is released lets the woken test thread take it at once.
        changed.notify_all();
    }

    /** Waits, with a time-out, until the condition over the received messages holds. */
    template <typename Condition>
    bool waitUntil (Condition condition)
    {
        std::unique_lock<std::mutex> guard (lock);
        // The condition runs with the lock held, so it must use the vector it is given; calling
        // received() from it would lock the same mutex twice. On a time-out the result is the
        // condition's last value.
        return changed.wait_for (guard, timeout, [&] { return condition (messages); });
    }

    bool waitForCount (std::size_t count)
    {
        return waitUntil ([count] (const std::vector<Bytes>& received) { return received.size() >= count; });
    }

    std::vector<Bytes> received() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return messages;
    }

    std::vector<std::string> receivedFrom() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return sources;
    }

    std::set<std::thread::id> deliveryThreads() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return threads;
    }

    // Drops the messages but keeps the sources and threads, so receivedFrom() and
    // deliveryThreads() still cover everything since the host was created.
    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        messages.clear();
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> messages;
    std::vector<std::string> sources;
    std::set<std::thread::id> threads;
};

//==============================================================================
/** One module among other devices' ports, its input opened and started. */
class SimulatedModuleTest : public ::testing::Test
{
protected:
    // The through port added first in SetUp takes index 0, which leaves 1 for the module on both
    // the input and the output side.
    static constexpr std::uint8_t outputIndex = 1;

    void SetUp() override
    {
        backend.addInput ("Midi Through Port-0");
        backend.addOutput ("Midi Through Port-0");
        module = &backend.addModule ("QM4200 LP46 MIDI 1", "QM4200 LP46 MIDI 1");
        input = backend.openInput (1, host);
        output = backend.openOutput (outputIndex);
        ASSERT_NE (input, nullptr);
        ASSERT_NE (output, nullptr);
        // An opened input stays quiet until it is started. The fatal checks above leave SetUp
        // early, so a null handle is not used here.
        input->start();
    }

    void send (const Bytes& message) { output->send (message.data(), message.size()); }

    /** Sends a message and answers what the module sent in return, once it is idle again. */
    std::vector<Bytes> exchange (const Bytes& message)
    {
        // Cleared before sending, so the result holds nothing from earlier exchanges. Clearing
        // after the send could throw away a fast answer.
        host.clear();
        send (message);
        // Waiting for idle rather than for a message count makes it possible to check that no
        // answer came. The check is non-fatal because gtest's fatal ones need a function returning
        // void.
        EXPECT_TRUE (module->waitUntilIdle (timeout));
        return host.received();
    }

    // The default table gives eight 8 KiB sectors from 0 to 0x10000 and four 64 KiB sectors from
    // there to 0x50000. The fatal check leaves this helper only; the calling test goes on.
    void startDriver (const std::vector<std::pair<int, int>>& table = { { 8, 8 }, { 64, 4 } })
    {
        upload (driverProgram (table));
        ASSERT_EQ (exchange (startProgram (0)), std::vector<Bytes> { status (0x00) });
    }

    // Upload start is expected to get no answer, while a block is acknowledged with status 00
    // before the next one is sent.
    void upload (const Bytes& program)
    {
        EXPECT_TRUE (exchange (uploadStart()).empty());

        for (std::size_t at = 0; at < program.size(); at += 4096)
        {
            const Bytes block (program.begin() + static_cast<std::ptrdiff_t> (at),
                               program.begin() + static_cast<std::ptrdiff_t> (std::min (program.size(), at + 4096)));
            EXPECT_EQ (exchange (dataBlock (block)), std::vector<Bytes> { status (0x00) });
        }
    }

    // Write address is sent once and the blocks then follow one another from there. The address
    // normally draws no answer, so the result usually holds one status per block; an answer to it
    // would come first in the list.
    std::vector<Bytes> write (std::uint32_t address, const std::vector<Bytes>& blocks)
    {
        std::vector<Bytes> answers = exchange (writeAddress (address));

        for (const auto& block : blocks)
            for (auto& answer : exchange (dataBlock (block)))
                answers.push_back (answer);

        return answers;
    }

    /** Reads one block, sending Continue after each packet until it is complete. */
    Bytes readBlock (std::uint32_t address, std::size_t blockSize = 4100)
    {
        Bytes block;
        auto packets = exchange (readRequest (address));

        while (packets.size() == 1 && isReadPacket (packets[0]))
        {
            // Seven bytes precede the packed data: the four header bytes, the two command bytes
            // and the flow flag. The end byte is the eighth that has to be left out.
            const auto more = unpack7 (packets[0].data() + 7, packets[0].size() - 8);
            block.insert (block.end(), more.begin(), more.end());

            // Leaving here avoids one more Continue after the last packet.
            if (block.size() >= blockSize)
                break;

            packets = exchange (continueRead());
        }

        return block;
    }

    // The size check makes the later size() - 8 and the read of index 6 valid. A status is also 8
    // bytes long, but has 00 at index 5.
    static bool isReadPacket (const Bytes& message)
    {
        return message.size() >= 8 && message[4] == 0x7D && message[5] == 0x01;
    }

    // Members are destroyed in reverse order, so the handles go first, then the host that the
    // input delivers to, and the backend last. The module pointer does not own what it points to.
    VirtualMidiBackend backend;
    SimulatedModule* module = nullptr;
    TestHost host;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
};

//==============================================================================
TEST_F (SimulatedModuleTest, IdentifyReplyCarriesThePortIndexAndTheConfiguredFlag)
{
    struct Case { std::optional<std::uint8_t> flag; Bytes reply; };
    const Case cases[] = {
        { 0x01, sysex ({ 0x7D, 0x09, outputIndex, 0x01 }) },
        { std::nullopt, sysex ({ 0x7D, 0x09, outputIndex }) },
        { 0x00, sysex ({ 0x7D, 0x09, outputIndex, 0x00 }) },
    };

    for (const auto& c : cases)
    {
        // Settings are fetched, changed and set back as a whole, so the other values stay as they
        // were.
        auto settings = module->getSettings();
        settings.identifyFlag = c.flag;
        module->setSettings (settings);
        EXPECT_EQ (exchange (identify (outputIndex)), std::vector<Bytes> { c.reply });
    }
}

// The two modes exclude each other: outside boot mode the boot query gets no answer, and inside it
// the normal commands get none.
TEST_F (SimulatedModuleTest, BootModeAnswersOnlyTheBootQuery)
{
    EXPECT_TRUE (exchange (bootQuery()).empty());

    auto settings = module->getSettings();
    settings.bootMode = true;
    module->setSettings (settings);

    EXPECT_TRUE (exchange (identify (outputIndex)).empty());
    EXPECT_EQ (exchange (bootQuery()), std::vector<Bytes> { sysex ({ 0x05, 0x06, 0x00 }) });
    EXPECT_TRUE (exchange (uploadStart()).empty());
    EXPECT_TRUE (exchange (dataBlock ({})).empty());
}

TEST_F (SimulatedModuleTest, UploadKeepsTheProgramAndStartTakesItsSectorTable)
{
    const auto program = driverProgram ({ { 8, 8 }, { 64, 2 }, { 4, 0 }, { 128, 1 } });
    upload (program);

    auto uploaded = module->getUploads();
    ASSERT_EQ (uploaded.size(), 1u);
    // The upload is kept in whole blocks: 5000 bytes of program arrive as 2 * 4096 = 8192, the
    // rest being padding. The comparison below therefore covers the program's own length only.
    ASSERT_EQ (uploaded[0].size(), 8192u);
    EXPECT_TRUE (std::equal (program.begin(), program.end(), uploaded[0].begin()));
    EXPECT_FALSE (module->isDriverRunning());

    EXPECT_EQ (exchange (startProgram (300)), std::vector<Bytes> { status (0x00) });
    EXPECT_EQ (module->getStartValues(), std::vector<int> { 300 });
    EXPECT_TRUE (module->isDriverRunning());

    // The count of 0 ends the table: the 128 KiB entry after it is not read.
    const auto geometry = module->getGeometry();
    // Eight sectors of 8 KiB and two of 64 KiB make ten. The small ones fill 8 * 8192 = 65536
    // bytes, which is where the first large one starts; the second follows at 131072.
    ASSERT_EQ (geometry.size(), 10u);
    EXPECT_EQ (geometry[7].start, 7u * 8192);
    EXPECT_EQ (geometry[8].start, 65536u);
    EXPECT_EQ (geometry[9].start, 65536u + 65536);
    EXPECT_EQ (geometry[9].size, 65536u);
}

TEST_F (SimulatedModuleTest, LaterUploadsAndTablelessStartsKeepTheRunningDriver)
{
    startDriver ({ { 128, 2 } });

    upload (driverProgram ({ { 4, 3 } }));
    // An upload alone changes nothing: the geometry still has the two 128 KiB sectors and not the
    // three of the new program.
    EXPECT_EQ (module->getGeometry().size(), 2u);

    upload (Bytes (4096, 0x00));      // no sector table at all
    // A program without a table is still acknowledged with status 00, so the answer to the start
    // does not tell whether the geometry changed.
    EXPECT_EQ (exchange (startProgram (7)), std::vector<Bytes> { status (0x00) });
    EXPECT_EQ (module->getGeometry().size(), 2u);
    EXPECT_TRUE (module->isDriverRunning());
    EXPECT_EQ (module->getUploads().size(), 3u);
}

TEST_F (SimulatedModuleTest, FlashCommandsFailUntilADriverIsStarted)
{
    EXPECT_EQ (exchange (eraseSector (0)), std::vector<Bytes> { status (0x03) });
    // Write address is silent even without a driver; the refusal shows on the block that follows
    // it.
    EXPECT_TRUE (exchange (writeAddress (0)).empty());
    EXPECT_EQ (exchange (dataBlock ({ 1, 2, 3 })), std::vector<Bytes> { status (0x03) });
    EXPECT_EQ (exchange (readRequest (0)), std::vector<Bytes> { status (0x03) });

    upload (driverProgram ({ { 64, 4 } }));   // uploaded, not started
    EXPECT_EQ (exchange (eraseSector (0)), std::vector<Bytes> { status (0x03) });
}

TEST_F (SimulatedModuleTest, EraseWorksOnSectorStartsOnly)
{
    startDriver();    // 8 x 8 KiB, then 4 x 64 KiB

    // For a refused erase the size is 0 and unused, as the whole window is compared instead.
    struct Case { std::uint32_t address; std::uint32_t size; std::uint8_t answer; };
    const Case cases[] = {
        { 0x0000, 0x2000, 0x00 },
        { 0x6000, 0x2000, 0x00 },
        { 0x10000, 0x10000, 0x00 },
        { 0x1000, 0, 0x03 },        // inside a sector
        { 0x18000, 0, 0x03 },
        { 0x50000, 0, 0x03 },       // past the last sector
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        // The 64 KiB window reaches past the small sectors, so the comparison also shows that
        // their neighbours were left alone. For the sector at 0x10000 it is exactly the sector.
        const auto before = module->readFlash (c.address, 0x10000);
        EXPECT_EQ (exchange (eraseSector (c.address)), std::vector<Bytes> { status (c.answer) });

        const auto after = module->readFlash (c.address, 0x10000);

        if (c.answer != 0x00)
        {
            EXPECT_EQ (after, before);
            continue;
        }

        EXPECT_EQ (Bytes (after.begin(), after.begin() + c.size), filled (c.size, 0xFF));
        EXPECT_EQ (Bytes (after.begin() + c.size, after.end()), Bytes (before.begin() + c.size, before.end()));
    }
}

TEST_F (SimulatedModuleTest, WriteProgramsConsecutiveBlocksAndFollowsNorRules)
{
    startDriver();
    const std::uint32_t base = 0x10000;     // a 64 KiB sector
    const auto first = counting (4096, 1), second = counting (4096, 99);

    EXPECT_EQ (exchange (eraseSector (base)), std::vector<Bytes> { status (0x00) });
    // The second block carries no address of its own; it has to land 4096 bytes after the first.
    EXPECT_EQ (write (base, { first, second }), (std::vector<Bytes> { status (0x00), status (0x00) }));
    EXPECT_EQ (module->readFlash (base, 4096), first);
    EXPECT_EQ (module->readFlash (base + 4096, 4096), second);

    // Without an erase the old content shows through: new = old AND data.
    const std::uint32_t unerased = 0x20000;
    const auto old = module->readFlash (unerased, 4096);
    // Guards the test itself: on erased flash old AND data equals data, and the check below could
    // not tell programming from plain overwriting.
    ASSERT_NE (old, filled (4096, 0xFF));
    EXPECT_EQ (write (unerased, { first }), std::vector<Bytes> { status (0x00) });

    const auto result = module->readFlash (unerased, 4096);
    EXPECT_NE (result, first);

    for (std::size_t i = 0; i < result.size(); ++i)
        ASSERT_EQ (result[i], old[i] & first[i]) << "at " << i;
}

TEST_F (SimulatedModuleTest, AddressesTravelAsWordAddresses)
{
    // With 128 KiB sectors 0x40000 is the start of the third one, so the erase is accepted.
    startDriver ({ { 128, 4 } });

    // Byte address 0x40000 is word 0x20000, sent as 00 08 00 00.
    EXPECT_EQ (wordAddress (0x40000), (Bytes { 0x00, 0x08, 0x00, 0x00 }));
    exchange (eraseSector (0x40000));
    write (0x40000, { { 0x81, 0x02, 0xFF } });
    // The fourth byte is the zero padding from dataBlock, which was programmed along with the
    // three given bytes.
    EXPECT_EQ (module->readFlash (0x40000, 4), (Bytes { 0x81, 0x02, 0xFF, 0x00 }));
    EXPECT_NE (module->readFlash (0x20000, 3), (Bytes { 0x81, 0x02, 0xFF }));    // where a byte address would land
}

TEST_F (SimulatedModuleTest, ReadWaitsForContinueBetweenPackets)
{
    startDriver();
    const auto content = counting (4096, 5);
    module->writeFlash (0x2000, content);

    auto packets = exchange (readRequest (0x2000));
    ASSERT_EQ (packets.size(), 1u);
    EXPECT_EQ (packets[0][6], 0x00);                            // flow flag: wait for Continue
    // 256 bytes make 36 full groups and one of four, so 37 high-bit bytes are added and the packet
    // is 8 + 256 + 37 = 301 bytes long.
    EXPECT_EQ (packets[0].size(), 8u + 256 + (256 + 6) / 7);    // 256 data bytes per packet by default

    // The read begun above is still waiting for its Continue. The new request replaces it and
    // starts again at the given address, or the content would not match from its first byte.
    const auto block = readBlock (0x2000);
    ASSERT_EQ (block.size(), 4100u);
    EXPECT_EQ (Bytes (block.begin(), block.begin() + 4096), content);

    // The block is complete: a further Continue gets nothing.
    EXPECT_TRUE (exchange (continueRead()).empty());

    // Another command abandons a read in progress.
    EXPECT_EQ (exchange (readRequest (0x2000)).size(), 1u);
    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);
    EXPECT_TRUE (exchange (continueRead()).empty());
}

TEST_F (SimulatedModuleTest, StreamedReadSendsEveryPacketWithoutContinue)
{
    startDriver();
    auto settings = module->getSettings();
    settings.streamReads = true;
    settings.readPacketSize = 1000;
    // Without the flag the block has no checksum. The packet count can't show this, since 4096 and
    // 4100 bytes both need five packets of up to 1000; the comparison of the whole block does.
    settings.identifyFlag.reset();      // plain blocks
    module->setSettings (settings);
    module->writeFlash (0, counting (4096, 9));

    const auto packets = exchange (readRequest (0));
    ASSERT_EQ (packets.size(), 5u);

    Bytes block;

    for (const auto& packet : packets)
    {
        EXPECT_EQ (packet[6], 0x01);
        const auto data = unpack7 (packet.data() + 7, packet.size() - 8);
        block.insert (block.end(), data.begin(), data.end());
    }

    EXPECT_EQ (block, counting (4096, 9));
}

TEST_F (SimulatedModuleTest, ReadPacketsArePackedHighBitsLast)
{
    startDriver();
    auto settings = module->getSettings();
    settings.readPacketSize = 3;
    module->setSettings (settings);
    module->writeFlash (0, { 0x81, 0x02, 0xFF });

    const auto packets = exchange (readRequest (0));
    ASSERT_EQ (packets.size(), 1u);
    // The expected bytes are spelled out rather than built with pack7, so that a mistake shared by
    // pack7 and unpack7 can't pass unnoticed. The 00 after the command is the flow flag, and the
    // packed data starts after it.
    EXPECT_EQ (packets[0], sysex ({ 0x7D, 0x01, 0x00, 0x01, 0x02, 0x7F, 0x05 }));
}

// The checksum is two 16-bit sums, low byte first: O over the odd positions, then E over the even
// ones. The single-byte rows fit a left rotation, modulo 8, of i / 2 + 1 for even i and (15 - i) /
// 2 for odd i, so position 6 gives 4 and position 9 gives 3.
TEST_F (SimulatedModuleTest, ExtendedBlocksCarryTheirChecksum)
{
    startDriver();

    struct Case { const char* name; Bytes data; Bytes checksum; };
    auto single = [] (std::size_t at, std::uint8_t value) { Bytes b (4096, 0); b[at] = value; return b; };
    const Case cases[] = {
        { "all 01", filled (4096, 0x01), { 0x00, 0xFF, 0x00, 0xFF } },
        { "all 00", filled (4096, 0x00), { 0x00, 0x00, 0x00, 0x00 } },
        { "all FF", filled (4096, 0xFF), { 0x00, 0xF8, 0x00, 0xF8 } },
        { "80 at 0, rotated by 1 into E", single (0, 0x80), { 0x00, 0x00, 0x01, 0x00 } },
        { "01 at 1, rotated by 7 into O", single (1, 0x01), { 0x80, 0x00, 0x00, 0x00 } },
        { "03 at 3, rotated by 6 into O", single (3, 0x03), { 0xC0, 0x00, 0x00, 0x00 } },
        { "01 at 6, rotated by 4 into E", single (6, 0x01), { 0x00, 0x00, 0x10, 0x00 } },
        { "01 at 9, rotated by 3 into O", single (9, 0x01), { 0x08, 0x00, 0x00, 0x00 } },
        { "01 at 13, rotated by 1 into O", single (13, 0x01), { 0x02, 0x00, 0x00, 0x00 } },
        { "81 at 14, not rotated", single (14, 0x81), { 0x00, 0x00, 0x81, 0x00 } },
        { "81 at 15, not rotated", single (15, 0x81), { 0x81, 0x00, 0x00, 0x00 } },
        { "81 at 30, not rotated", single (30, 0x81), { 0x00, 0x00, 0x81, 0x00 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // writeFlash has to replace the content without following the NOR rules: the FF row comes
        // right after the 00 row, with no erase in between.
        module->writeFlash (0x4000, c.data);
        const auto block = readBlock (0x4000);
        ASSERT_EQ (block.size(), 4100u);
        EXPECT_EQ (Bytes (block.begin() + 4096, block.end()), c.checksum);
    }
}

TEST_F (SimulatedModuleTest, UntouchedFlashReadsAsTheConfiguredFill)
{
    const auto pattern = module->readFlash (0x100000, 4096);
    EXPECT_NE (pattern, filled (4096, 0xFF));
    // The default fill must not be one repeated value either, or misplaced reads of untouched
    // flash would look right.
    EXPECT_NE (pattern, Bytes (4096, pattern[0]));

    auto settings = module->getSettings();
    settings.untouchedFlash = 0xFF;
    module->setSettings (settings);
    // The same untouched range now reads differently, so the fill follows the current settings.
    EXPECT_EQ (module->readFlash (0x100000, 4096), filled (4096, 0xFF));
}

TEST_F (SimulatedModuleTest, MalformedMessagesAreRecordedAndIgnored)
{
    startDriver();
    Bytes highBit = identify (outputIndex);
    // Index 6 is the port byte of Identify. A data byte in a SysEx message must not have its high
    // bit set.
    highBit[6] = 0x81;
    Bytes noEnd = identify (outputIndex);
    noEnd.pop_back();
    Bytes shortBlock = dataBlock ({});
    // Removes the last high-bit byte and leaves the end byte, so the framing is intact and just
    // the packed length is wrong.
    shortBlock.erase (shortBlock.end() - 2);

    const Bytes cases[] = {
        sysex ({ 0x7D, 0x08 }),                                 // Identify without its index
        sysex ({ 0x7D, 0x08, 0x01, 0x00 }),                     // one byte too many
        { 0xF0, 0x00, 0x20, 0x55, 0x7D, 0x08, 0x01, 0xF7 },     // foreign ID
        highBit,
        noEnd,
        shortBlock,
        sysex ({ 0x7D, 0x02, 0, 0, 0, 0, 0x02 }),               // neither write nor read
        sysex ({ 0x7D, 0x00, 0x01 }),                           // a Status from the host
        sysex ({ 0x7D, 0x06 }),
    };

    for (const auto& message : cases)
    {
        module->clearTranscript();
        EXPECT_TRUE (exchange (message).empty());
        const auto transcript = module->getTranscript();
        // A single entry means that the incoming message was recorded and no answer went out.
        ASSERT_EQ (transcript.size(), 1u);
        EXPECT_EQ (transcript[0].kind, SimMessageKind::unknown);
    }
}

TEST_F (SimulatedModuleTest, TranscriptNamesEveryMessageInOrderAndCountsBytes)
{
    startDriver();
    module->clearTranscript();
    // The counters already include the driver upload, so they are compared as differences.
    // Sequence numbers are checked relative to the first entry for the same reason.
    const auto bytesIn = module->getBytesIn(), bytesOut = module->getBytesOut();

    exchange (identify (outputIndex));
    exchange (dataBlock ({}));          // no Upload start or Write address before it
    write (0x10000, { {} });

    const auto transcript = module->getTranscript();
    const std::vector<std::pair<SimDirection, SimMessageKind>> expected {
        { SimDirection::in, SimMessageKind::identify },
        { SimDirection::out, SimMessageKind::identifyReply },
        { SimDirection::in, SimMessageKind::strayBlock },
        { SimDirection::out, SimMessageKind::status },
        { SimDirection::in, SimMessageKind::writeAddress },
        { SimDirection::in, SimMessageKind::writeBlock },
        { SimDirection::out, SimMessageKind::status },
    };

    ASSERT_EQ (transcript.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (transcript[i].direction, expected[i].first) << i;
        EXPECT_EQ (transcript[i].kind, expected[i].second) << i;
        EXPECT_EQ (transcript[i].sequence, transcript[0].sequence + i);
    }

    EXPECT_EQ (transcript[2].bytes, dataBlock ({}));
    EXPECT_EQ (transcript[3].bytes, status (0x03));
    // In come Identify with 8 bytes, the stray block, Write address with 12 and the second block;
    // out go the 9-byte Identify reply and two 8-byte statuses.
    EXPECT_EQ (module->getBytesIn() - bytesIn, 8u + 4689 + 12 + 4689);
    EXPECT_EQ (module->getBytesOut() - bytesOut, 9u + 8 + 8);
}

//==============================================================================
TEST_F (SimulatedModuleTest, SilenceFromTheNthMessageLastsUntilCleared)
{
    // Added before any traffic, so the third Identify below is message 3. It already goes
    // unanswered, and so does the one after it.
    module->addFault (SimFault::silenceFromMessage (3));

    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);
    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());
    EXPECT_TRUE (module->isSilent());

    module->clearFaults();
    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);
}

TEST_F (SimulatedModuleTest, SilenceFromTheFirstMessageOfAKindStopsActingToo)
{
    startDriver();
    module->addFault (SimFault::silenceFromFirst (SimMessageKind::eraseSector));
    const auto before = module->readFlash (0, 0x2000);

    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);
    EXPECT_TRUE (exchange (eraseSector (0)).empty());
    // The erase must leave the flash untouched, not merely go unanswered. The Identify after it is
    // silent too, so the silence is not limited to the kind that set it off.
    EXPECT_EQ (module->readFlash (0, 0x2000), before);
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());
}

TEST_F (SimulatedModuleTest, StatusFaultsShapeTheAnswer)
{
    startDriver();

    // Status 02 first, then the real answer.
    module->addFault (SimFault::waitStatusBefore (SimMessageKind::eraseSector));
    EXPECT_EQ (exchange (eraseSector (0)), (std::vector<Bytes> { status (0x02), status (0x00) }));
    // The fault is used up by one erase; the second gets the plain answer.
    EXPECT_EQ (exchange (eraseSector (0)), std::vector<Bytes> { status (0x00) });

    // Status 03 instead of the answer, and the command is not carried out.
    module->writeFlash (0x2000, filled (16, 0x11));
    module->addFault (SimFault::failureInsteadOf (SimMessageKind::eraseSector));
    EXPECT_EQ (exchange (eraseSector (0x2000)), std::vector<Bytes> { status (0x03) });
    EXPECT_EQ (module->readFlash (0x2000, 16), filled (16, 0x11));
    EXPECT_EQ (exchange (eraseSector (0x2000)), std::vector<Bytes> { status (0x00) });

    module->addFault (SimFault::failureInsteadOf (SimMessageKind::readRequest));
    EXPECT_EQ (exchange (readRequest (0)), std::vector<Bytes> { status (0x03) });
}

TEST_F (SimulatedModuleTest, StatusOneEndsAWriteAfterNBlocks)
{
    startDriver();
    // Erased flash is needed twice: the blocks can then be programmed exactly, and the refused
    // third one is recognised by the FF left in its place.
    exchange (eraseSector (0x10000));
    module->addFault (SimFault::abortWriteAfter (2));

    const auto answers = write (0x10000, { filled (4096, 0x01), filled (4096, 0x02), filled (4096, 0x03) });
    EXPECT_EQ (answers, (std::vector<Bytes> { status (0x00), status (0x00), status (0x01) }));
    EXPECT_EQ (module->readFlash (0x11000, 4096), filled (4096, 0x02));
    EXPECT_EQ (module->readFlash (0x12000, 4096), filled (4096, 0xFF));    // the refused block
}

TEST_F (SimulatedModuleTest, BadChecksumsForNBlocksOrForEver)
{
    startDriver();
    module->writeFlash (0, filled (4096, 0x01));
    // The checksum of a block of 01 bytes, which is what the flash was just filled with.
    const Bytes good { 0x00, 0xFF, 0x00, 0xFF };
    auto checksumOf = [this] { const auto block = readBlock (0); return Bytes (block.begin() + 4096, block.end()); };

    // The count is in blocks, not packets: a read takes many packets, yet two whole reads come
    // back wrong before the third is right. A count of -1 has no end.
    module->addFault (SimFault::badChecksums (2));
    EXPECT_NE (checksumOf(), good);
    EXPECT_NE (checksumOf(), good);
    EXPECT_EQ (checksumOf(), good);

    module->addFault (SimFault::badChecksums (-1));

    for (int i = 0; i < 5; ++i)
        EXPECT_NE (checksumOf(), good);
}

TEST_F (SimulatedModuleTest, InjectedMessagesGoOutBeforeTheAnswer)
{
    const SimJunk kinds[] = { SimJunk::truncated, SimJunk::oversized, SimJunk::foreignId, SimJunk::unknownCommand,
                              SimJunk::clock, SimJunk::activeSensing, SimJunk::noteOn, SimJunk::noteOff };
    const Bytes reply = sysex ({ 0x7D, 0x09, outputIndex, 0x01 });

    for (const auto kind : kinds)
    {
        SCOPED_TRACE (static_cast<int> (kind));
        // The count of 1 uses the fault up with this answer, so the kinds don't pile up over the
        // loop.
        module->addFault (SimFault::injectBeforeAnswers ({ simJunkMessage (kind) }, 1));
        EXPECT_EQ (exchange (identify (outputIndex)), (std::vector<Bytes> { simJunkMessage (kind), reply }));
    }

    EXPECT_EQ (simJunkMessage (SimJunk::truncated), sysex ({ 0x7D, 0x00 }));
    EXPECT_EQ (simJunkMessage (SimJunk::clock), Bytes { 0xF8 });
    EXPECT_EQ (simJunkMessage (SimJunk::noteOn), (Bytes { 0x99, 0x24, 0x64 }));

    const auto oversized = simJunkMessage (SimJunk::oversized);
    // The payload unpacks to 8192 bytes, twice the size of a data block.
    EXPECT_EQ (unpack7 (oversized.data() + 7, oversized.size() - 8).size(), 8192u);

    // For ever: traffic before every answer.
    module->addFault (SimFault::injectBeforeAnswers ({ { 0xF8 }, { 0xFE } }));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (exchange (identify (outputIndex)), (std::vector<Bytes> { { 0xF8 }, { 0xFE }, reply }));
}

TEST_F (SimulatedModuleTest, IdentifyCanBeAnsweredTwice)
{
    // Covers one answer by default: the second Identify gets a single reply again.
    module->addFault (SimFault::answerTwice());
    const Bytes reply = sysex ({ 0x7D, 0x09, outputIndex, 0x01 });
    EXPECT_EQ (exchange (identify (outputIndex)), (std::vector<Bytes> { reply, reply }));
    EXPECT_EQ (exchange (identify (outputIndex)), std::vector<Bytes> { reply });
}

TEST_F (SimulatedModuleTest, LinkModelDelaysButKeepsTheConversation)
{
    auto settings = module->getSettings();
    settings.latency = 200us;
    // This is 100000 bytes per second, so a 4689-byte block accounts for about 47 ms, which slows
    // the conversation but stays far below the time-out of an exchange.
    settings.bytesPerSecond = 3125 * 32;
    module->setSettings (settings);

    startDriver();
    EXPECT_EQ (readBlock (0).size(), 4100u);
}

//==============================================================================
TEST_F (SimulatedModuleTest, BackendListsPortsInOrderAndDeliversOnTheModulesThread)
{
    // The third input belongs to a module and the third output to none, so index 2 means different
    // devices on the two sides.
    backend.addInput ("QM2300 ZADIZ MIDI 1", &backend.createModule());
    backend.addOutput ("Vexar 65 MIDI 1");

    EXPECT_EQ (backend.getInputNames(), (std::vector<std::string> { "Midi Through Port-0", "QM4200 LP46 MIDI 1", "QM2300 ZADIZ MIDI 1" }));
    EXPECT_EQ (backend.getOutputNames(), (std::vector<std::string> { "Midi Through Port-0", "QM4200 LP46 MIDI 1", "Vexar 65 MIDI 1" }));
    // With three inputs the valid indices are 0 to 2, so 3 is the first one past the end. An index
    // out of range gives a null handle.
    EXPECT_EQ (backend.openInput (3, host), nullptr);
    EXPECT_EQ (backend.openOutput (-1), nullptr);

    send (identify (outputIndex));
    ASSERT_TRUE (host.waitForCount (1));
    EXPECT_EQ (host.receivedFrom(), std::vector<std::string> { "QM4200 LP46 MIDI 1" });
    // No delivery may run on the thread that sends, since a host that holds its own lock while
    // sending would otherwise block itself.
    EXPECT_EQ (host.deliveryThreads().count (std::this_thread::get_id()), 0u);
}

TEST_F (SimulatedModuleTest, InputDeliversOnlyBetweenStartAndStop)
{
    input->stop();
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());

    input->start();
    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);

    input.reset();
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());
    // The fixture's input was the only one open; destroying its handle closes it, while stop()
    // alone can be undone.
    EXPECT_EQ (backend.getOpenInputCount(), 0);
}

TEST_F (SimulatedModuleTest, ForeignPortsRecordAndStaySilent)
{
    TestHost foreignHost;
    auto foreignInput = backend.openInput (0, foreignHost);
    auto foreignOutput = backend.openOutput (0);
    foreignInput->start();

    const auto message = identify (0);
    foreignOutput->send (message.data(), message.size());
    EXPECT_EQ (backend.getSentToDevice ("Midi Through Port-0"), std::vector<Bytes> { message });
    EXPECT_TRUE (module->getTranscript().empty());

    send (identify (outputIndex));
    ASSERT_TRUE (host.waitForCount (1));
    EXPECT_TRUE (foreignHost.received().empty());

    backend.injectFromDevice ("Midi Through Port-0", { 0xF8 });
    // Read without waiting, so injectFromDevice must not return before the delivery is done, even
    // though that runs on another thread.
    EXPECT_EQ (foreignHost.received(), std::vector<Bytes> { { 0xF8 } });
    EXPECT_EQ (foreignHost.deliveryThreads().count (std::this_thread::get_id()), 0u);
}

TEST_F (SimulatedModuleTest, TwoModulesAnswerOnTheirOwnInputs)
{
    auto& second = backend.addModule ("QM2350 LP46 MIDI 1", "QM2350 LP46 MIDI 1");
    TestHost secondHost;
    auto secondInput = backend.openInput (2, secondHost);
    auto secondOutput = backend.openOutput (2);
    secondInput->start();

    // The second module's ports come after the through port and the first module, at index 2, and
    // the reply has to carry that index.
    const auto message = identify (2);
    secondOutput->send (message.data(), message.size());
    ASSERT_TRUE (second.waitUntilIdle (timeout));

    EXPECT_EQ (secondHost.received(), std::vector<Bytes> { sysex ({ 0x7D, 0x09, 0x02, 0x01 }) });
    EXPECT_TRUE (host.received().empty());
    EXPECT_TRUE (module->getTranscript().empty());
}

TEST_F (SimulatedModuleTest, VanishedPortsKillTheirHandlesForGood)
{
    backend.setModulePresent (*module, false);
    EXPECT_EQ (backend.getInputNames(), std::vector<std::string> { "Midi Through Port-0" });
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());
    // The message never reached the module: it is missing from the transcript, not just
    // unanswered.
    EXPECT_TRUE (module->getTranscript().empty());

    backend.setModulePresent (*module, true);
    EXPECT_EQ (backend.getOutputNames().size(), 2u);
    // The port is back under the same name, but the old handles stay dead. Both have to be opened
    // again, and the new input started.
    EXPECT_TRUE (exchange (identify (outputIndex)).empty());

    input = backend.openInput (1, host);
    output = backend.openOutput (1);
    input->start();
    EXPECT_EQ (exchange (identify (outputIndex)).size(), 1u);

    backend.setPortPresent ("QM4200 LP46 MIDI 1", false);
    EXPECT_TRUE (backend.getOutputNames() == std::vector<std::string> { "Midi Through Port-0" });
}

/** A host that answers each packet from the delivery thread while holding its own
    lock, and may stop or destroy its input from inside the delivery. */
class AnsweringHost : public MidiPortListener
{
public:
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override
    {
        // Held during the whole delivery, including the send below. Were the answer delivered from
        // within send(), this thread would lock the mutex a second time.
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            lateDelivery = true;

        ++deliveries;
        changed.notify_all();

        if (destroyInside && input != nullptr)
        {
            // Destroys the port that is calling, so the unnamed port argument is no longer valid
            // after this line and the method returns at once.
            input.reset();
            return;
        }

        // The size check comes first because a message can be a single byte, such as F8. Command
        // 01 is a read packet, and the Continue asks for the next one.
        if (size > 6 && data[5] == 0x01 && output != nullptr)
        {
            const auto next = continueRead();
            output->send (next.data(), next.size());
        }
    }

    bool waitForDeliveries (int count)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, timeout, [&] { return deliveries >= count; });
    }

    // Input, output and destroyInside are plain members and are set before the input is started.
    // The atomics are also used by the test thread without the lock.
    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<MidiInputPort> input;
    MidiOutputPort* output = nullptr;
    bool destroyInside = false;
    std::atomic<bool> stopped { false };
    std::atomic<bool> lateDelivery { false };
    std::atomic<int> deliveries { 0 };
};

TEST_F (SimulatedModuleTest, StoppingDuringAnsweredDeliveriesNeverDeadlocks)
{
    startDriver();
    auto settings = module->getSettings();
    // A block then takes thousands of packets, while the longest wait below is for 19 * 10 = 190
    // deliveries, so the stop falls in the middle of a read.
    settings.readPacketSize = 1;        // many packets, each answered from the delivery thread
    module->setSettings (settings);

    for (int round = 0; round < 20; ++round)
    {
        AnsweringHost answering;
        answering.output = output.get();
        answering.input = backend.openInput (1, answering);
        answering.input->start();
        send (readRequest (0));

        // Varies the moment of the stop: round 0 waits for nothing and stops right after the
        // request, and later rounds stop deeper into the read.
        ASSERT_TRUE (answering.waitForDeliveries (round * 10));

        answering.input->stop();        // on this thread, without the host's lock
        // Set right after stop() has returned, so a delivery that begins later is recorded as
        // late. stop() therefore has to wait for a delivery already under way.
        answering.stopped = true;
        EXPECT_TRUE (module->waitUntilIdle (timeout));
        EXPECT_FALSE (answering.lateDelivery);
    }
}

TEST_F (SimulatedModuleTest, InputDestroyedInsideItsOwnDeliveryIsNeverCalledAgain)
{
    // Closes the fixture's own input, so that the open count at the end speaks for the answering
    // host's input alone.
    input.reset();
    AnsweringHost answering;
    answering.destroyInside = true;
    answering.input = backend.openInput (1, answering);
    answering.input->start();

    // One Identify now produces three messages. The first destroys the input, which leaves two
    // that must not be delivered; the wait for idle makes sure they had their chance before the
    // count is checked.
    module->addFault (SimFault::injectBeforeAnswers ({ { 0xF8 }, { 0xFE } }, 1));
    send (identify (outputIndex));
    ASSERT_TRUE (module->waitUntilIdle (timeout));

    EXPECT_EQ (answering.deliveries, 1);
    EXPECT_EQ (backend.getOpenInputCount(), 0);
}

} // namespace
