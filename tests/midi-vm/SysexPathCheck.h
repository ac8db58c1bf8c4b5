#pragma once

#include "RigMessages.h"

#include <optional>
#include <string>

/* One long SysEx probe sent to the module player, through JUCE's MIDI output
   (on Linux the ALSA sequencer, whose bridge to a raw MIDI port buffers 4096
   bytes an event) or through the updater's raw MIDI output, and the player's
   report of what arrived, asked for on the module's card. JUCE's output is
   the first whose name holds the fragment: the sequencer lists cards in
   order, so that is the module of the lowest card. Nothing when a port cannot
   be opened or the player does not answer. */

std::optional<rig::ProbeReport> probeThroughJuce (int card, const std::string& portFragment, std::size_t size);
std::optional<rig::ProbeReport> probeThroughRawMidi (int card, const std::string& portFragment, std::size_t size);
