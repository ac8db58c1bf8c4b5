#pragma once

#include "device/MidiPorts.h"
#include "device/MidiTrace.h"

#include <string>
#include <vector>

/** The ports of another backend, recording into a trace (MidiTrace) every
    message that goes out or comes in, with its port's name, and the port
    lists (when they change) with where each listed port sits (when that is
    known), each port opened and closed. Messages pass
    unchanged; a message coming in is written before the link sees it, one
    going out before it is sent. Its ports answer their inner port's name,
    and an input hands its messages on as its own. The MidiPortBackend calls
    belong to the message thread, as the inner backend's do; the trace and
    the inner backend must outlive every port it opened. */
class TracingMidiBackend : public MidiPortBackend
{
public:
    TracingMidiBackend (MidiPortBackend& inner, MidiTrace& trace);

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    void writePlaces (bool input, const std::vector<std::string>& names, const std::vector<PortIdentity>& identities);

    MidiPortBackend& inner;
    MidiTrace& trace;
    std::vector<std::string> inputs, outputs;       // as last written to the trace
    bool inputsWritten = false, outputsWritten = false;
};
