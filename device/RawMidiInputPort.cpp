#include "device/RawMidiInputPort.h"

#include "device/MidiStreamParser.h"
#include "device/PortDelivery.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

/** What the reader thread works with. Shared by the port and the thread, so
    that the port may be destroyed from inside its own listener call. */
struct RawMidiInputPort::Reader : private MidiStreamParser::Receiver
{
    Reader (std::unique_ptr<RawMidiStream> s, MidiPortListener& l, MidiInputPort& port)
        : stream (std::move (s)), listener (l), owner (&port)
    {
        int fds[2];
        if (pipe2 (fds, O_CLOEXEC | O_NONBLOCK) == 0)
        {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }

    ~Reader() override
    {
        for (auto fd : { wakeRead, wakeWrite })
            if (fd >= 0)
                close (fd);
    }

    bool canRun() const { return wakeRead >= 0 && stream != nullptr; }


    void requestEnd()
    {
        endRequested = true;
        if (wakeWrite >= 0)
        {
            const std::uint8_t wake = 1;
            [[maybe_unused]] const auto written = write (wakeWrite, &wake, 1);
        }
    }

    /** The reader thread: waits for bytes or the wake-up, until the end is
        requested or the device has gone. */
    void run()
    {
        auto fds = stream->getPollDescriptors (POLLIN);
        const auto streamFds = fds.size();
        fds.push_back ({ wakeRead, POLLIN, 0 });

        while (! endRequested)
        {
            for (auto& fd : fds)
                fd.revents = 0;

            if (poll (fds.data(), (nfds_t) fds.size(), -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }

            if (fds.back().revents != 0)
                break;

            const auto events = stream->getEvents (fds.data(), streamFds);
            const auto failed = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;

            if ((events & POLLIN) == 0 && ! failed)
                continue;

            const auto got = readAvailable();

            // An error report with nothing to read means the device has gone.
            if (got < 0 || (got == 0 && failed))
                break;
        }

        reading = false;
    }

    /** Reads and parses what is waiting: the number of bytes, or -1 when the device has gone. */
    long readAvailable()
    {
        long total = 0;

        while (! endRequested)
        {
            const auto n = stream->read (buffer.data(), buffer.size());

            if (n < 0 || n > (long) buffer.size())
                return -1;

            if (n == 0)
                break;

            parser.feed (buffer.data(), (std::size_t) n, *this);
            total += n;
        }

        return total;
    }

    void messageParsed (const std::uint8_t* data, std::size_t size) override
    {
        delivery.deliver ([&]
        {
            if (delivering && owner != nullptr)
                listener.portMessageReceived (*owner, data, size);
        });
    }

    const std::unique_ptr<RawMidiStream> stream;
    MidiPortListener& listener;
    MidiStreamParser parser;
    std::array<std::uint8_t, 4096> buffer {};
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> endRequested { false };
    std::atomic<bool> reading { false };

    PortDelivery delivery;
    bool delivering = false;       // under delivery
    MidiInputPort* owner;          // under delivery; null once the port is gone
};

//==============================================================================
RawMidiInputPort::RawMidiInputPort (std::unique_ptr<RawMidiStream> stream, std::string portName,
                                    MidiPortListener& listener, PortIdentity where)
    : name (std::move (portName)),
      identity (std::move (where)),
      reader (std::make_shared<Reader> (std::move (stream), listener, *this))
{
}

RawMidiInputPort::~RawMidiInputPort()
{
    reader->delivery.exclusive ([this] { reader->delivering = false; reader->owner = nullptr; });
    reader->requestEnd();

    if (! thread.joinable())
        return;

    // From inside a delivery the reader thread is this thread: it ends by
    // itself once the listener returns, keeping the reader alive until then.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void RawMidiInputPort::start()
{
    reader->delivery.exclusive ([this] { reader->delivering = true; });

    if (thread.joinable() || ! reader->canRun())
        return;

    reader->reading = true;
    thread = std::thread ([shared = reader] { shared->run(); });
}

void RawMidiInputPort::stop()
{
    reader->delivery.exclusive ([this] { reader->delivering = false; });
}

bool RawMidiInputPort::isReading() const
{
    return reader->reading;
}
