#pragma once

#include "device/MidiPorts.h"

#include <string>
#include <vector>

/** The system's MIDI ports as ALSA raw MIDI devices (Linux).

    Every raw MIDI port of every card is listed, inputs and outputs, under the
    name the ALSA sequencer gives the same port: the subdevice's name (for a
    USB device "<device> MIDI 1"), else the device's name. The lists are taken
    afresh on every call, so a device plugged in later is found.

    Messages go through RawMidiInputPort and RawMidiOutputPort: whole SysEx
    messages of any size both ways, where the sequencer would cut them at
    its 4096-byte event buffer.

    Each port's identity is its card ("hw:1"), the place of the card's USB
    device and its serial number (from sysfs, readUsbPlace) and the card's
    long name.
*/
class AlsaRawMidiBackend : public MidiPortBackend
{
public:
    /** One port: its name, and where it sits; identity.device is the ALSA
        device that opens it ("hw:C,D,S"). */
    struct Port
    {
        std::string name;
        PortIdentity identity;
    };

    enum class Direction { input, output };

    /** Every port of one direction, in card, device and subdevice order. */
    static std::vector<Port> listPorts (Direction direction);

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::vector<PortIdentity> getInputIdentities() override;
    std::vector<PortIdentity> getOutputIdentities() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
};
