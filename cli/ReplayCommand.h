#pragma once

#include "cli/CliBasics.h"

class CliOutput;

/** replay TRACE [FILE]: the command a trace recorded, run again against the
    module of the trace played back (ReplayMidiBackend), never a port of this
    computer, with a history of its own that is thrown away. Says where the
    program's talk first departs from the trace, or that it matched to the
    end; answers the exit status (CliExit: done, departed, notReplayable, or
    usage for a trace that cannot be read or a file that is missing). */
int runReplay (const CliOptions& options, const CliSurroundings& surroundings, CliOutput& output);
