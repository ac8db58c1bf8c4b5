#pragma once

#include "device/MidiPorts.h"
#include "device/RawMidiStream.h"

#include <memory>
#include <mutex>
#include <string>

/** An opened raw MIDI output. send() writes the whole message, waiting while
    the device drains its buffer whenever the message does not fit; messages
    sent from several threads never interleave. send() does not wait for the
    device to empty its buffer after the message: the kernel's drain sleeps
    50 ms on drivers without a drain of their own, which would cost that much
    on every message.

    A write error, a device that has gone, or a device that takes no byte for
    stallLimitMs makes send() answer false, and every later send() too.
*/
class RawMidiOutputPort : public MidiOutputPort
{
public:
    static constexpr int defaultStallLimitMs = 5000;

    RawMidiOutputPort (std::unique_ptr<RawMidiStream> stream, std::string name,
                       int stallLimitMs = defaultStallLimitMs);

    bool send (const std::uint8_t* data, std::size_t size) override;
    std::string getName() const override { return name; }

private:
    bool writeAll (const std::uint8_t* data, std::size_t size);
    bool waitForRoom();

    const std::unique_ptr<RawMidiStream> stream;
    const std::string name;
    const int stallLimitMs;

    std::mutex lock;        // one message at a time; guards failed
    bool failed = false;
};
