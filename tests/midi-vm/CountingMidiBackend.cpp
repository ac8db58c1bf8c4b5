/*
 * Wraps the ports that another backend opens, so that the bytes crossing them are added to two
 * counters held by the backend. Incoming data passes from the inner port through CountedInput to
 * the caller's listener, and outgoing data passes through CountedOutput to the inner port. Both
 * wrappers keep a reference to the backend, so it has to outlive the ports it hands out.
 */
#include "CountingMidiBackend.h"

/** Stands between the inner port and the listener, so that the listener sees this port as the source. */
class CountingMidiBackend::CountedInput : public MidiInputPort,
                                          private MidiPortListener
{
public:
    CountedInput (CountingMidiBackend& b, MidiPortListener& l) : backend (b), listener (l) {}

    // Separate from the constructor because the result can be a failure. The other methods use the
    // port unchecked, so openInput drops the object when this returns false.
    bool open (int index)
    {
        port = backend.inner.openInput (index, *this);
        return port != nullptr;
    }

    ~CountedInput() override { port.reset(); }

    void start() override { port->start(); }
    void stop() override { port->stop(); }
    std::string getName() const override { return port->getName(); }

private:
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override
    {
        // Counted before the listener is called, so a count read inside the callback already
        // includes this message.
        backend.received += size;
        listener.portMessageReceived (*this, data, size);
    }

    CountingMidiBackend& backend;
    MidiPortListener& listener;
    std::unique_ptr<MidiInputPort> port;
};

class CountingMidiBackend::CountedOutput : public MidiOutputPort
{
public:
    CountedOutput (CountingMidiBackend& b, std::unique_ptr<MidiOutputPort> p) : backend (b), port (std::move (p)) {}

    bool send (const std::uint8_t* data, std::size_t size) override
    {
        const auto ok = port->send (data, size);
        if (ok)
            backend.sent += size;
        return ok;
    }

    std::string getName() const override { return port->getName(); }

private:
    CountingMidiBackend& backend;
    std::unique_ptr<MidiOutputPort> port;
};

std::unique_ptr<MidiInputPort> CountingMidiBackend::openInput (int index, MidiPortListener& listener)
{
    auto input = std::make_unique<CountedInput> (*this, listener);
    if (! input->open (index))
        return nullptr;
    return input;
}

std::unique_ptr<MidiOutputPort> CountingMidiBackend::openOutput (int index)
{
    auto port = inner.openOutput (index);
    if (port == nullptr)
        return nullptr;
    return std::make_unique<CountedOutput> (*this, std::move (port));
}
