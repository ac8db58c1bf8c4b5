// The raw MIDI input and output ports over a socket pair standing in for the
// device: the reader thread, its stop and close paths, and the write loop.

#include "device/MidiStreamParser.h"
#include "device/RawMidiInputPort.h"
#include "device/RawMidiOutputPort.h"
#include "device/SysexCodec.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

/** The host's end of a socket pair, as a raw MIDI stream. */
class SocketStream : public RawMidiStream
{
public:
    explicit SocketStream (int socket) : fd (socket) {}
    // The stream owns the host descriptor from construction on. SocketDevice never closes hostFd
    // itself, so the descriptor is closed exactly when the port lets go of its stream.
    ~SocketStream() override { close (fd); }

    std::vector<pollfd> getPollDescriptors (short events) override { return { { fd, events, 0 } }; }

    short getEvents (pollfd* polled, std::size_t count) override
    {
        short events = 0;
        for (std::size_t i = 0; i < count; ++i)
            events |= polled[i].revents;
        return events;
    }

    // Returns the number of bytes read, 0 when nothing is waiting, and -1 when the stream is over.
    // End of stream and "nothing yet" swap values here: recv reports the end as 0, which must
    // become -1, or a reader would take a closed device for a quiet one.
    long read (std::uint8_t* buffer, std::size_t size) override
    {
        const auto n = recv (fd, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return n;
        return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;   // 0: the device end was closed
    }

    long write (const std::uint8_t* data, std::size_t size) override
    {
        // The socket itself is in blocking mode, so MSG_DONTWAIT makes a full buffer show up as 0
        // bytes taken instead of holding the caller. MSG_NOSIGNAL turns a write to a closed peer
        // into an error and thus -1; without it SIGPIPE would end the test process.
        const auto n = ::send (fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }

private:
    int fd;
};

/** A socket pair: the host end goes into a port, the test plays the device on the other. */
struct SocketDevice
{
    explicit SocketDevice (int bufferBytes = 0)
    {
        int fds[2];
        EXPECT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        hostFd = fds[0];
        deviceFd = fds[1];

        // Small buffers at both ends and in both directions keep a large message from fitting in
        // the socket, so the sender has to go through partial and refused writes. With 0 the
        // system's default sizes stay.
        if (bufferBytes > 0)
            for (auto fd : fds)
                for (auto option : { SO_SNDBUF, SO_RCVBUF })
                    setsockopt (fd, SOL_SOCKET, option, &bufferBytes, sizeof (bufferBytes));
    }

    ~SocketDevice() { unplug(); }

    // Hands hostFd over to the stream, so call it once per device: a second stream would close the
    // same descriptor again.
    std::unique_ptr<RawMidiStream> hostStream() { return std::make_unique<SocketStream> (hostFd); }

    void sendBytes (const Bytes& bytes) const
    {
        ASSERT_EQ (::send (deviceFd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t) bytes.size());
    }

    // Closes the device end; bytes already sent can still be read by the host before it sees the
    // end. Resetting deviceFd lets a test unplug early and the destructor call this again without
    // closing a descriptor twice.
    void unplug()
    {
        if (deviceFd >= 0)
            close (deviceFd);
        deviceFd = -1;
    }

    int hostFd = -1, deviceFd = -1;
};

/** Waits, in short sleeps, until the condition holds or a generous deadline passes. */
bool eventually (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** Keeps what an input delivers; an optional hook runs inside each delivery. */
struct Collector : MidiPortListener
{
    void portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            messages.emplace_back (data, data + size);
            threads.push_back (std::this_thread::get_id());
        }
        // Runs after the lock is released, so the test can call count() while a delivery is held
        // up in the hook. The message is already recorded by then. Nothing touches source
        // afterwards, since the hook may have destroyed the port.
        if (duringDelivery)
            duringDelivery (source);
    }

    std::size_t count() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return messages.size();
    }

    mutable std::mutex lock;
    std::vector<Bytes> messages;
    std::vector<std::thread::id> threads;
    // Not guarded by the lock: set it before the port starts or after stop() has returned.
    std::function<void (MidiInputPort&)> duringDelivery;
};

// Values wrap at 256: with seed 1, byte 7 is 7 * 37 + 1 = 260, stored as 4. Blocks of seeds 1 and
// 2 differ at every position, so a mixture of the two equals neither.
Bytes dataBlockMessage (unsigned seed)
{
    Bytes block (sysex::dataBlockSize);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = (std::uint8_t) (i * 37 + seed);
    return sysex::dataBlock (block.data());
}

// The size counts the framing bytes, so it must be at least 2: sysexOf (10, 1) is F0, eight bytes
// of 01, then F7. The fill must stay below 0x80 to count as MIDI data.
Bytes sysexOf (std::size_t size, std::uint8_t fill)
{
    Bytes message (size, fill);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

//==============================================================================
TEST (RawMidiInputPort, deliversWholeMessagesOnItsOwnThreadFromPiecesOfAnySize)
{
    SocketDevice device;
    Collector collector;
    RawMidiInputPort port (device.hostStream(), "QM4200 LP46 MIDI 1", collector);
    port.start();

    const auto block = dataBlockMessage (3);
    // Piece sizes run 1, 4, 13, 40, 121, 364, 72 and so on, never above 1021. The position must
    // advance before the size changes, or bytes would be skipped.
    for (std::size_t at = 0, piece = 1; at < block.size(); at += piece, piece = piece * 3 % 1021 + 1)
    {
        device.sendBytes (Bytes (block.begin() + (long) at, block.begin() + (long) std::min (block.size(), at + piece)));
        // A real-time byte right after the block's first byte: it must come out at once, ahead of
        // the block, without breaking the block up.
        if (at == 0)
            device.sendBytes ({ 0xF8 });
    }
    // Running status: the second note has no status byte of its own and must be delivered with
    // 0x90 put back in front.
    device.sendBytes ({ 0x90, 0x3C, 0x40, 0x3E, 0x40 });

    ASSERT_TRUE (eventually ([&] { return collector.count() == 4; }));
    EXPECT_EQ (collector.messages, (std::vector<Bytes> { { 0xF8 }, block, { 0x90, 0x3C, 0x40 }, { 0x90, 0x3E, 0x40 } }));
    EXPECT_NE (collector.threads.front(), std::this_thread::get_id());
    EXPECT_EQ (port.getName(), "QM4200 LP46 MIDI 1");
}

TEST (RawMidiInputPort, stopWaitsForTheDeliveryInProgressAndEndsDeliveries)
{
    SocketDevice device;
    Collector collector;
    std::mutex gate;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<bool> stopReturned { false };
    bool stopReturnedDuringDelivery = false;

    // Holds the reader thread inside the delivery until the test sets released. The flag is
    // sampled before the hook returns, so a stop() that waits cannot have set it yet.
    collector.duringDelivery = [&] (MidiInputPort&)
    {
        std::unique_lock<std::mutex> guard (gate);
        entered = true;
        changed.notify_all();
        changed.wait (guard, [&] { return released; });
        stopReturnedDuringDelivery = stopReturned;
    };

    RawMidiInputPort port (device.hostStream(), "in", collector);
    port.start();
    device.sendBytes (sysexOf (10, 1));

    {
        std::unique_lock<std::mutex> guard (gate);
        ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (20), [&] { return entered; }));
    }

    // stop() needs a thread of its own: called here, it would wait for a delivery that only this
    // thread can release.
    std::thread stopper ([&] { port.stop(); stopReturned = true; });

    // A stop() that does not wait would return within this time.
    for (int i = 0; i < 100 && ! stopReturned; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    {
        const std::lock_guard<std::mutex> guard (gate);
        released = true;
    }
    changed.notify_all();
    stopper.join();

    EXPECT_FALSE (stopReturnedDuringDelivery);

    collector.duringDelivery = nullptr;
    device.sendBytes (sysexOf (10, 2));
    device.unplug();
    // Once the reader has ended, no late delivery can raise the count, so the check below is
    // final.
    ASSERT_TRUE (eventually ([&] { return ! port.isReading(); }));
    EXPECT_EQ (collector.count(), 1u);
}

TEST (RawMidiInputPort, stopAndDestructionFromInsideTheListenerEndDeliveries)
{
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed inside the listener" : "stopped inside the listener");
        SocketDevice device;
        Collector collector;
        auto port = std::make_unique<RawMidiInputPort> (device.hostStream(), "in", collector);
        std::atomic<bool> handled { false };

        // Runs on the port's own reader thread, so neither stop() nor the destructor can wait
        // there for that thread to finish. After port.reset() the source reference dangles, so
        // only the flag is touched.
        collector.duringDelivery = [&] (MidiInputPort& source)
        {
            if (destroy)
                port.reset();
            else
                source.stop();
            handled = true;
        };

        port->start();
        // Two messages in one write: the second is parsed in the same read, after the first delivery.
        const auto first = sysexOf (8, 1), second = sysexOf (8, 2);
        Bytes both (first);
        both.insert (both.end(), second.begin(), second.end());
        device.sendBytes (both);

        // The hook may be resetting port on the reader thread, so this thread leaves the pointer
        // alone until handled is set.
        ASSERT_TRUE (eventually ([&] { return handled.load(); }));
        if (! destroy)
        {
            device.unplug();
            ASSERT_TRUE (eventually ([&] { return ! port->isReading(); }));
        }
        port.reset();
        EXPECT_EQ (collector.messages, std::vector<Bytes> { first });
    }
}

TEST (RawMidiInputPort, aDeviceThatGoesAwayEndsTheReaderAndDropsItsPartialMessage)
{
    SocketDevice device;
    Collector collector;
    RawMidiInputPort port (device.hostStream(), "in", collector);
    EXPECT_FALSE (port.isReading());
    port.start();
    // Must hold as soon as start() returns, whether or not the new thread has run yet.
    EXPECT_TRUE (port.isReading());

    const auto whole = sysexOf (40, 5);
    device.sendBytes (whole);
    // A sysex without its closing F7: the device leaves before the end, so these four bytes must
    // never reach the listener.
    device.sendBytes ({ 0xF0, 0x00, 0x20, 0x54 });
    device.unplug();

    ASSERT_TRUE (eventually ([&] { return ! port.isReading(); }));
    EXPECT_EQ (collector.messages, std::vector<Bytes> { whole });
}

//==============================================================================
TEST (RawMidiOutputPort, sendWritesTheWholeMessageWhileTheDeviceDrainsSlowly)
{
    SocketDevice device (4096);
    RawMidiOutputPort port (device.hostStream(), "out");
    const auto message = sysexOf (300000, 0x2A);

    Bytes received;
    // Has to drain while send() runs, because the message is far larger than the buffers. At 700
    // bytes a read, 300000 bytes take at least 429 reads. The test looks at received only after
    // the join.
    std::thread reader ([&]
    {
        std::uint8_t chunk[700];
        while (received.size() < message.size())
        {
            const auto n = recv (device.deviceFd, chunk, sizeof (chunk), 0);
            if (n <= 0)
                break;
            received.insert (received.end(), chunk, chunk + n);
            std::this_thread::yield();
        }
    });

    EXPECT_TRUE (port.send (message.data(), message.size()));
    reader.join();
    EXPECT_TRUE (received == message);
}

TEST (RawMidiOutputPort, messagesSentFromSeveralThreadsNeverInterleave)
{
    SocketDevice device (4096);
    RawMidiOutputPort port (device.hostStream(), "out");
    constexpr int perThread = 25;

    struct Messages : MidiStreamParser::Receiver
    {
        void messageParsed (const std::uint8_t* data, std::size_t size) override { all.emplace_back (data, data + size); }
        std::vector<Bytes> all;
    } parsed;

    std::thread reader ([&]
    {
        // Lives outside the loop because it carries a partial message from one chunk to the next;
        // chunk ends need not fall on message ends.
        MidiStreamParser parser;
        std::uint8_t chunk[1000];
        while (parsed.all.size() < 2 * perThread)
        {
            const auto n = recv (device.deviceFd, chunk, sizeof (chunk), 0);
            if (n <= 0)
                break;
            parser.feed (chunk, (std::size_t) n, parsed);
        }
    });

    std::atomic<int> failures { 0 };
    auto sender = [&] (unsigned seed)
    {
        for (int i = 0; i < perThread; ++i)
        {
            const auto message = dataBlockMessage (seed);
            if (! port.send (message.data(), message.size()))
                ++failures;
        }
    };
    std::thread a (sender, 1u), b (sender, 2u);
    a.join();
    b.join();
    reader.join();

    EXPECT_EQ (failures.load(), 0);
    const auto fromA = dataBlockMessage (1), fromB = dataBlockMessage (2);
    ASSERT_EQ (parsed.all.size(), 2u * perThread);
    // The count alone would not show interleaving, so each message must also equal one sender's
    // block in full.
    for (const auto& message : parsed.all)
        EXPECT_TRUE (message == fromA || message == fromB);
}

TEST (RawMidiOutputPort, aVanishedDeviceFailsTheSendAndEveryLaterOne)
{
    SocketDevice device;
    RawMidiOutputPort port (device.hostStream(), "out");
    const Bytes identify { 0xF0, 0x00, 0x20, 0x54, 0x01, 0xF7 };

    // Succeeds though nobody reads: the socket buffer takes the six bytes.
    EXPECT_TRUE (port.send (identify.data(), identify.size()));
    device.unplug();
    EXPECT_FALSE (port.send (identify.data(), identify.size()));
    EXPECT_FALSE (port.send (identify.data(), identify.size()));
}

TEST (RawMidiOutputPort, aDeviceThatTakesNothingFailsTheSendAfterTheStallLimit)
{
    SocketDevice device (4096);
    RawMidiOutputPort port (device.hostStream(), "out", 50);
    // 1048576 bytes against small buffers that nobody drains. The device end stays open, so the
    // stream reports 0 bytes taken rather than an error, and only the limit of 50 given above can
    // end the send.
    const auto message = sysexOf (1 << 20, 0x11);

    EXPECT_FALSE (port.send (message.data(), message.size()));
}
} // namespace
