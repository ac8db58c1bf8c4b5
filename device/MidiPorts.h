#pragma once

#include "device/PortIdentity.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MidiInputPort;

/** Receives the complete messages that arrive on an opened input port.

    Called on the port's own delivery thread (a MIDI driver thread, or the
    simulated module's thread), never on the message thread. Once
    MidiInputPort::stop() has returned, or the port has been destroyed, the
    listener is not called again for that port.
*/
struct MidiPortListener
{
    virtual ~MidiPortListener() = default;
    virtual void portMessageReceived (MidiInputPort& source, const std::uint8_t* data, std::size_t size) = 0;
};

/** An opened MIDI input. Messages reach the listener only between start() and stop(). */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    /** Blocks until no delivery for this port is in progress. */
    virtual void stop() = 0;
    virtual std::string getName() const = 0;
    /** Where its device sits, as listed when it was opened; empty where not known. */
    virtual PortIdentity getIdentity() const { return {}; }
};

/** An opened MIDI output. send() takes one complete message (a whole SysEx frame)
    and answers true when the whole message went out, false when it did not
    (a write error, or the device has gone).
*/
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual bool send (const std::uint8_t* data, std::size_t size) = 0;
    virtual std::string getName() const = 0;
};

/** What the device link needs from the platform's MIDI services.

    Port indices follow the order of the name lists at the moment they were
    taken. An open call with an index that no longer exists returns nullptr.
    The identity lists are taken afresh and follow the same order; a backend
    that knows nothing of where its ports sit answers them empty, and a list
    that does not match the names (the ports changed in between) counts as
    not known. All calls are made on the message thread.
*/
class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;
    virtual std::vector<std::string> getInputNames() = 0;
    virtual std::vector<std::string> getOutputNames() = 0;
    virtual std::vector<PortIdentity> getInputIdentities() { return {}; }
    virtual std::vector<PortIdentity> getOutputIdentities() { return {}; }
    virtual std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (int index) = 0;
};
