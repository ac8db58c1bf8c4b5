#pragma once

#include "device/MidiPorts.h"

/** The system's MIDI ports through JUCE's MidiInput and MidiOutput (ALSA on Linux).
    A port's identity is JUCE's identifier of its device, all the platform tells. */
class JuceMidiBackend : public MidiPortBackend
{
public:
    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
};
