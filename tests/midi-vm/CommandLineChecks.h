#pragma once

// The command-line updater in the test machine, each run in a fresh working
// folder of its own beside the rig's, with its own history file: checked by
// its exit status, its JSON lines and its history records. The module
// players compare the flashes afterwards (HostMain.cpp).

#include "RigChecks.h"

#include <string>

/** `update FILE --model M --port TEXT`: the later image into the one module
    the port text picks. The run's time, 0 when it failed. */
double checkCommandLineUpdate (Checks& checks, const juce::File& program, const juce::File& rigFolder,
                               const std::string& portText);

/** `list`: the modules, whose ports share one name, each with a USB path of
    its own; then `--port hw:N list` with the second module's card: that
    module alone, at the card and USB path list gave it. */
void checkCommandLineIdentities (Checks& checks, const juce::File& program, const juce::File& rigFolder, int modules);

/** `update --all FILE`: the newest image into every module at once, each in
    its own session: every module updated and verified on a port of its own,
    their progress interleaved, each update recorded. The run's time, 0 when
    it failed. */
double checkUpdateOfAllModules (Checks& checks, const juce::File& program, const juce::File& rigFolder, int modules);
