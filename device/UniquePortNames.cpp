#include "device/UniquePortNames.h"

#include <map>

std::vector<std::string> uniquePortNames (const std::vector<std::string>& names)
{
    std::map<std::string, int> seen;
    std::vector<std::string> result;
    result.reserve (names.size());

    for (const auto& name : names)
    {
        const auto count = ++seen[name];
        result.push_back (count == 1 ? name : name + " #" + std::to_string (count));
    }

    return result;
}

namespace
{
class RenamedInput : public MidiInputPort,
                     private MidiPortListener
{
public:
    RenamedInput (std::string portName, MidiPortListener& target)
        : name (std::move (portName)), listener (target) {}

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

bool isListed (int index, const std::vector<std::string>& names)
{
    return index >= 0 && index < (int) names.size();
}
} // namespace

UniquePortNames::UniquePortNames (MidiPortBackend& innerPorts) : inner (innerPorts)
{
}

std::vector<std::string> UniquePortNames::getInputNames()
{
    return inputs = uniquePortNames (inner.getInputNames());
}

std::vector<std::string> UniquePortNames::getOutputNames()
{
    return outputs = uniquePortNames (inner.getOutputNames());
}

std::vector<PortIdentity> UniquePortNames::getInputIdentities()
{
    return inner.getInputIdentities();
}

std::vector<PortIdentity> UniquePortNames::getOutputIdentities()
{
    return inner.getOutputIdentities();
}

std::unique_ptr<MidiInputPort> UniquePortNames::openInput (int index, MidiPortListener& listener)
{
    if (! isListed (index, inputs))
        return nullptr;

    auto input = std::make_unique<RenamedInput> (inputs[(size_t) index], listener);
    if (! input->open (inner, index))
        return nullptr;
    return input;
}

std::unique_ptr<MidiOutputPort> UniquePortNames::openOutput (int index)
{
    if (! isListed (index, outputs))
        return nullptr;

    auto output = inner.openOutput (index);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<RenamedOutput> (std::move (output), outputs[(size_t) index]);
}
