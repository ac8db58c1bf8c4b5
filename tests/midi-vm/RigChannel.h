#pragma once

#include "CardPorts.h"
#include "RigMessages.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

/** The host program's own pair of raw MIDI ports to one module player (the
    module on one card), for the rig's messages while the device link holds
    no port. Opening fails while another program holds one of the ports. */
class RigChannel : private MidiPortListener
{
public:
    /** Opens the card's first input and output whose names contain the fragment. */
    RigChannel (int card, const std::string& nameFragment);
    ~RigChannel() override;

    bool isOpen() const { return input != nullptr && output != nullptr; }

    /** Tries for a few seconds, while another program (the sequencer) lets go of the ports. */
    static std::unique_ptr<RigChannel> openWhenFree (int card, const std::string& nameFragment);

    bool send (const rig::Bytes& message);

    /** Sends the request and waits for the first rig message with the answer's command. */
    std::optional<rig::Bytes> ask (const rig::Bytes& request, rig::Command answer, int timeoutMs);

private:
    void portMessageReceived (MidiInputPort&, const std::uint8_t* data, std::size_t size) override;

    CardMidiBackend ports;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<rig::Bytes> answers;   // under lock

    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
};
