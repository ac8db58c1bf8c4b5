#pragma once

#include "cli/CliBasics.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"


/** Every module on the ports at once, each in its own update session on its
    own pair of ports: update --all and verify --all (each module given the
    file that fits its model), and list when several modules are found. They
    share the working folder's Drivers/ and support files; each has its own
    read-back files (in a temporary folder) and its own history record. One
    module's warning, silence or unplugging ends its own run only.

    The modules are those found within --wait; update --all and verify --all
    first wait until the set found has stayed the same for a second
    (ModuleLookout). A module that appears later is not in the run, nor in
    its summary or its exit status.

    On a terminal a live table shows each module's phase, per cent and time
    left; otherwise each event is a line naming its port. A summary ends the
    run. With --json each module writes the lines a single run writes, each
    naming its "port", the last its moduleResult; one result closes the run
    (docs/JSON.md). Answers 0 only when every module's run ended well;
    otherwise 3 when interrupted, else 1.
*/
int runBench (const CliOptions& options, MidiPortBackend& ports, const CliSurroundings& surroundings,
              CliOutput& output);
