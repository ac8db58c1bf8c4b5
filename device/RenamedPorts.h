#pragma once

#include "device/MidiPorts.h"

#include <memory>
#include <string>

/** Opens another backend's input under a name of ours: the port answers that
    name and the inner port's identity, and hands its messages on as its own.
    Null when the inner backend cannot open it. */
std::unique_ptr<MidiInputPort> openRenamedInput (MidiPortBackend& inner, int index, std::string name,
                                                 MidiPortListener& listener);

/** The same for an output. */
std::unique_ptr<MidiOutputPort> openRenamedOutput (MidiPortBackend& inner, int index, std::string name);
