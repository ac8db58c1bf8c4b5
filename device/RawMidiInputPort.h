#pragma once

#include "device/MidiPorts.h"
#include "device/RawMidiStream.h"

#include <memory>
#include <string>
#include <thread>

/** An opened raw MIDI input: a reader thread of its own waits on the stream
    with poll() and a wake-up pipe, assembles messages with a MidiStreamParser
    and hands each complete one to the listener on that thread.

    start() begins reading and delivering; what arrives after stop() is read
    and dropped. stop() waits for a delivery in progress, and may also be
    called from inside one. The port may be destroyed from any thread, also
    from inside its own listener call. When the device goes away (unplugged,
    or the stream fails) the reader ends quietly and nothing more is delivered.
*/
class RawMidiInputPort : public MidiInputPort
{
public:
    RawMidiInputPort (std::unique_ptr<RawMidiStream> stream, std::string name, MidiPortListener& listener,
                      PortIdentity identity = {});
    ~RawMidiInputPort() override;

    void start() override;
    void stop() override;
    std::string getName() const override { return name; }
    PortIdentity getIdentity() const override { return identity; }

    /** False before start(), and once the reader has ended (device gone). */
    bool isReading() const;

private:
    struct Reader;

    const std::string name;
    const PortIdentity identity;
    std::shared_ptr<Reader> reader;   // shared with the reader thread
    std::thread thread;

    RawMidiInputPort (const RawMidiInputPort&) = delete;
    RawMidiInputPort& operator= (const RawMidiInputPort&) = delete;
};
