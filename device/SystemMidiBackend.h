#pragma once

#include "device/MidiPorts.h"

#include <memory>

/** The MIDI ports the program uses on this platform: ALSA raw MIDI on Linux
    (whole SysEx messages of any size), JUCE's MIDI devices elsewhere. */
std::unique_ptr<MidiPortBackend> createSystemMidiBackend();
