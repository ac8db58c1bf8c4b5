#pragma once

#include "device/MidiPorts.h"

#include <juce_core/juce_core.h>

/** What --port picked of the modules on the ports, when that is not one
    module: "--port X matches none of the 3 modules seen (...)" with each
    module's name and place, so that the user can pick one by what they see;
    "--port X matches 2 modules: ...; give a card, USB path or serial". Empty
    when it picked one module, or when there is no module on the ports at all
    (then the cable is the question, not --port). `all` is the ports before
    --port narrowed them, `picked` after. */
juce::String portChoiceText (const juce::String& portText, MidiPortBackend& all, MidiPortBackend& picked);
