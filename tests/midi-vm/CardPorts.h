#pragma once

// The host side's raw MIDI ports by ALSA card. Each of the rig's USB MIDI
// gadgets is a card of its own on the host, so a card stands for one module
// whatever its ports are called, also where two modules share one name.

#include "device/AlsaRawMidiBackend.h"

#include <string>
#include <vector>

/** The card of an ALSA device string "hw:C,D,S"; -1 for any other text. */
int cardOf (const std::string& device);

/** A card with a module's input and output (names holding the fragment). */
struct ModuleCard
{
    int card = -1;
    std::string inputName, outputName;
};

/** Every card with both a module input and a module output, in card order. */
std::vector<ModuleCard> findModuleCards (const std::string& nameFragment);

/** The raw MIDI ports of one card and no others: one module, as if it were
    the only one plugged in. Lists are taken afresh on every call. */
class CardMidiBackend : public MidiPortBackend
{
public:
    explicit CardMidiBackend (int cardNumber) : card (cardNumber) {}

    std::vector<std::string> getInputNames() override;
    std::vector<std::string> getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiPortListener& listener) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    std::vector<AlsaRawMidiBackend::Port> portsOf (AlsaRawMidiBackend::Direction direction) const;

    const int card;
};
