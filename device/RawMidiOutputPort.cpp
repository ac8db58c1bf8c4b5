/*
 * Sends whole messages over a stream that does not block: send() takes the lock, writeAll() loops
 * over partial writes, and waitForRoom() polls whenever the stream takes nothing.
 */
#include "device/RawMidiOutputPort.h"

#include <cerrno>

RawMidiOutputPort::RawMidiOutputPort (std::unique_ptr<RawMidiStream> s, std::string portName, int stallLimit)
    : stream (std::move (s)), name (std::move (portName)), stallLimitMs (stallLimit)
{
}

bool RawMidiOutputPort::send (const std::uint8_t* data, std::size_t size)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (failed || stream == nullptr)
        return false;

    // Part of the message may already be written when this fails, so the failure is kept and no
    // later message follows the fragment.
    if (! writeAll (data, size))
        failed = true;

    return ! failed;
}

bool RawMidiOutputPort::writeAll (const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;

    while (done < size)
    {
        const auto n = stream->write (data + done, size - done);

        if (n < 0 || (std::size_t) n > size - done)
            return false;

        // If 4 of 10 bytes are taken, the next write starts at byte 4 with 6 left.
        if (n > 0)
            done += (std::size_t) n;
        else if (! waitForRoom())
            return false;
    }

    return true;
}

bool RawMidiOutputPort::waitForRoom()
{
    auto fds = stream->getPollDescriptors (POLLOUT);

    for (;;)
    {
        for (auto& fd : fds)
            fd.revents = 0;

        const auto ready = poll (fds.data(), (nfds_t) fds.size(), stallLimitMs);

        if (ready < 0 && errno == EINTR)
            continue;

        // Zero means the stall limit ran out with no event.
        if (ready <= 0)
            return false;

        const auto events = stream->getEvents (fds.data(), fds.size());

        if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;

        if ((events & POLLOUT) != 0)
            return true;
    }
}
