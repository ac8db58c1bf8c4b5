/*
 * Wraps ports of another MIDI backend so that they answer a given name, while the bytes come from
 * or go to the inner port unchanged. For an input, the wrapper puts itself between the inner port
 * and the caller's listener; an output passes each send straight through and returns its result.
 */
#include "device/RenamedPorts.h"

namespace
{
class RenamedInput : public MidiInputPort,
                     private MidiPortListener
{
public:
    RenamedInput (std::string portName, MidiPortListener& target)
        : name (std::move (portName)), listener (target) {}

    // Opening is a second step because the backend needs a finished listener, which is this
    // object. The other calls use port unchecked, so they may be made only after this has returned
    // true.
    bool open (MidiPortBackend& backend, int index)
    {
        port = backend.openInput (index, *this);
        return port != nullptr;
    }

    void start() override { port->start(); }
    void stop() override { port->stop(); }
    std::string getName() const override { return name; }
    PortIdentity getIdentity() const override { return port->getIdentity(); }

private:
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override
    {
        // Passes itself instead of the inner port, so a listener that looks at the source finds
        // the port it opened, under the new name.
        listener.portMessageReceived (*this, data, size);
    }

    const std::string name;
    MidiPortListener& listener;
    std::unique_ptr<MidiInputPort> port;   // last: closed first, before the listener goes
};

class RenamedOutput : public MidiOutputPort
{
public:
    RenamedOutput (std::unique_ptr<MidiOutputPort> inner, std::string portName)
        : port (std::move (inner)), name (std::move (portName)) {}

    bool send (const std::uint8_t* data, std::size_t size) override { return port->send (data, size); }
    std::string getName() const override { return name; }

private:
    std::unique_ptr<MidiOutputPort> port;
    const std::string name;
};
} // namespace

std::unique_ptr<MidiInputPort> openRenamedInput (MidiPortBackend& inner, int index, std::string name,
                                                 MidiPortListener& listener)
{
    auto input = std::make_unique<RenamedInput> (std::move (name), listener);
    if (! input->open (inner, index))
        return nullptr;
    return input;
}

std::unique_ptr<MidiOutputPort> openRenamedOutput (MidiPortBackend& inner, int index, std::string name)
{
    auto output = inner.openOutput (index);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<RenamedOutput> (std::move (output), std::move (name));
}
