/*
 * Offers JUCE's MIDI devices as the input and output ports the device link works with. Names,
 * identities and open calls each list the devices afresh, so an index holds only while the set of
 * devices stays the same. An opened input passes what it receives straight to its listener once
 * start() has been called; an output sends within the caller's own call.
 */
#include "device/JuceMidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
PortIdentity identityOf (const juce::MidiDeviceInfo& device)
{
    PortIdentity identity;
    // The same identifier string that the open calls give to JUCE, so it tells apart two devices
    // that share a name.
    identity.device = device.identifier.toStdString();
    return identity;
}

std::vector<std::string> namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<std::string> names;
    for (const auto& device : devices)
        names.push_back (device.name.toStdString());
    return names;
}

std::vector<PortIdentity> identitiesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<PortIdentity> identities;
    for (const auto& device : devices)
        identities.push_back (identityOf (device));
    return identities;
}

class JuceInputPort : public MidiInputPort,
                      private juce::MidiInputCallback
{
public:
    JuceInputPort (const juce::MidiDeviceInfo& info, MidiPortListener& portListener)
        : listener (portListener), name (info.name.toStdString()), identity (identityOf (info))
    {
        // A failed open leaves the pointer null instead of throwing; openInput() checks isOpen()
        // and drops such a port.
        input = juce::MidiInput::openDevice (info.identifier, this);
    }

    ~JuceInputPort() override
    {
        // Callbacks are stopped before the device is released, while the listener reference and
        // the other members still exist.
        stop();
        input = nullptr;
    }

    bool isOpen() const noexcept { return input != nullptr; }

    // Needs an open device: unlike stop(), it has no null check, and openInput() hands out only
    // ports that opened.
    void start() override { input->start(); }
    void stop() override
    {
        // The destructor also comes through here for a port whose device never opened.
        if (input != nullptr)
            input->stop();
    }
    std::string getName() const override { return name; }
    PortIdentity getIdentity() const override { return identity; }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Runs on JUCE's MIDI thread, not the message thread. The bytes belong to the message and
        // last only for this call, so a listener that needs them later must copy them.
        listener.portMessageReceived (*this, message.getRawData(), (size_t) message.getRawDataSize());
    }

    // Held by reference: the listener must outlive the port.
    MidiPortListener& listener;
    std::string name;
    PortIdentity identity;
    std::unique_ptr<juce::MidiInput> input;
};

class JuceOutputPort : public MidiOutputPort
{
public:
    JuceOutputPort (std::unique_ptr<juce::MidiOutput> device, std::string portName)
        : output (std::move (device)), name (std::move (portName)) {}

    // JUCE reports no failure of a send, so every message counts as sent.
    bool send (const std::uint8_t* data, std::size_t size) override
    {
        // The MidiMessage takes its own copy of the bytes, so the caller's buffer is free again on
        // return.
        output->sendMessageNow (juce::MidiMessage (data, (int) size));
        return true;
    }

    std::string getName() const override { return name; }

private:
    std::unique_ptr<juce::MidiOutput> output;
    std::string name;
};
} // namespace

std::vector<std::string> JuceMidiBackend::getInputNames()
{
    return namesOf (juce::MidiInput::getAvailableDevices());
}

std::vector<std::string> JuceMidiBackend::getOutputNames()
{
    return namesOf (juce::MidiOutput::getAvailableDevices());
}

std::vector<PortIdentity> JuceMidiBackend::getInputIdentities()
{
    return identitiesOf (juce::MidiInput::getAvailableDevices());
}

std::vector<PortIdentity> JuceMidiBackend::getOutputIdentities()
{
    return identitiesOf (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiInputPort> JuceMidiBackend::openInput (int index, MidiPortListener& listener)
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    // With three devices 0 to 2 pass; -1 and 3 give a null port, as does a device that will not
    // open.
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    auto port = std::make_unique<JuceInputPort> (devices[index], listener);
    if (! port->isOpen())
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiBackend::openOutput (int index)
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    // Opened before the port is built, so an output port always holds a device and send() needs no
    // null check.
    auto output = juce::MidiOutput::openDevice (devices[index].identifier);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<JuceOutputPort> (std::move (output), devices[index].name.toStdString());
}
