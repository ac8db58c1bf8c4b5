/*
 * Puts a recording layer between a caller and another backend's ports. For an input, the wrapper
 * is the listener the inner port calls, and it records each message before passing it to the
 * caller's listener; for an output, the wrapper owns the inner port, records and then sends.
 * Listing names asks the inner backend each time, but reaches the trace only on the first call or
 * when the names have changed.
 */
#include "device/TracingMidiBackend.h"

namespace
{
// Built first and opened second, because the inner port needs this object as its listener. start,
// stop and getIdentity use port unchecked, so they need an open that succeeded.
class TracedInput : public MidiInputPort,
                    private MidiPortListener
{
public:
    TracedInput (MidiTrace& t, MidiPortListener& target) : trace (t), listener (target) {}

    ~TracedInput() override
    {
        if (port == nullptr)
            return;   // never opened
        // Goes before the closing is recorded, so that no message of this port can follow it in
        // the trace.
        port.reset(); // no delivery runs once the inner port has gone
        trace.closed (true, name);
    }

    bool open (MidiPortBackend& backend, int index)
    {
        port = backend.openInput (index, *this);
        if (port == nullptr)
            return false;
        name = port->getName();
        trace.opened (true, name);
        return true;
    }

    void start() override { port->start(); }
    void stop() override { port->stop(); }
    std::string getName() const override { return name; }
    PortIdentity getIdentity() const override { return port->getIdentity(); }

private:
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override
    {
        trace.message (true, name, data, size);
        listener.portMessageReceived (*this, data, size);
    }

    MidiTrace& trace;
    MidiPortListener& listener;
    std::string name;                       // set before the port starts, never after
    std::unique_ptr<MidiInputPort> port;    // last: closed first, before the listener goes
};

class TracedOutput : public MidiOutputPort
{
public:
    // inner must not be null. Members are initialised in the order they are declared, so port must
    // stay declared before name, whose value is read through it.
    TracedOutput (MidiTrace& t, std::unique_ptr<MidiOutputPort> inner)
        : trace (t), port (std::move (inner)), name (port->getName())
    {
        trace.opened (false, name);
    }

    ~TracedOutput() override
    {
        port.reset();
        trace.closed (false, name);
    }

    bool send (const std::uint8_t* data, std::size_t size) override
    {
        // A send that fails leaves two entries, the message and then its unsent mark.
        trace.message (false, name, data, size);
        const auto sent = port->send (data, size);
        if (! sent)
            trace.unsent (name);
        return sent;
    }

    std::string getName() const override { return name; }

private:
    MidiTrace& trace;
    std::unique_ptr<MidiOutputPort> port;
    const std::string name;
};
} // namespace

TracingMidiBackend::TracingMidiBackend (MidiPortBackend& innerPorts, MidiTrace& midiTrace)
    : inner (innerPorts), trace (midiTrace)
{
}

std::vector<std::string> TracingMidiBackend::getInputNames()
{
    auto names = inner.getInputNames();
    // The flag tells an empty list already written from none written yet: with no ports at the
    // first call, names equals inputs, yet the list is still recorded.
    if (! inputsWritten || names != inputs)
    {
        trace.portList (true, names);
        writePlaces (true, names, inner.getInputIdentities());
        inputs = names;
        inputsWritten = true;
    }
    return names;
}

std::vector<std::string> TracingMidiBackend::getOutputNames()
{
    auto names = inner.getOutputNames();
    if (! outputsWritten || names != outputs)
    {
        trace.portList (false, names);
        writePlaces (false, names, inner.getOutputIdentities());
        outputs = names;
        outputsWritten = true;
    }
    return names;
}

std::vector<PortIdentity> TracingMidiBackend::getInputIdentities()
{
    return inner.getInputIdentities();
}

std::vector<PortIdentity> TracingMidiBackend::getOutputIdentities()
{
    return inner.getOutputIdentities();
}

void TracingMidiBackend::writePlaces (bool input, const std::vector<std::string>& names, const std::vector<PortIdentity>& identities)
{
    // Lists that do not line up (a port came or went between them) say nothing.
    if (identities.size() != names.size())
        return;
    for (std::size_t i = 0; i < names.size(); ++i)
        trace.portIdentity (input, names[i], identities[i]);
}

std::unique_ptr<MidiInputPort> TracingMidiBackend::openInput (int index, MidiPortListener& listener)
{
    // If the open fails, the wrapper is destroyed with a null port, so the trace gets no closing
    // without an opening.
    auto input = std::make_unique<TracedInput> (trace, listener);
    if (! input->open (inner, index))
        return nullptr;
    return input;
}

std::unique_ptr<MidiOutputPort> TracingMidiBackend::openOutput (int index)
{
    auto output = inner.openOutput (index);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<TracedOutput> (trace, std::move (output));
}
