#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** The bytes of one opened raw MIDI port, in one direction, without blocking.

    The raw MIDI ports read and write through this and wait for it with poll():
    the ALSA implementation wraps a rawmidi handle; a pipe or a socket pair can
    stand in for the device. A stream is used by one thread at a time.
*/
class RawMidiStream
{
public:
    virtual ~RawMidiStream() = default;

    /** The descriptors to poll for `events` (POLLIN or POLLOUT). */
    virtual std::vector<pollfd> getPollDescriptors (short events) = 0;

    /** What polled descriptors (from getPollDescriptors) report, as POLLIN, POLLOUT,
        POLLERR, POLLHUP and POLLNVAL bits. */
    virtual short getEvents (pollfd* polled, std::size_t count) = 0;

    /** Reads at most `size` bytes: the number read, 0 when none is waiting,
        -1 when the device has gone or failed. */
    virtual long read (std::uint8_t* buffer, std::size_t size) = 0;

    /** Writes at most `size` bytes: the number taken, 0 when there is no room now,
        -1 when the device has gone or failed. */
    virtual long write (const std::uint8_t* data, std::size_t size) = 0;
};
