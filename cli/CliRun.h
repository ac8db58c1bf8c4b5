#pragma once

#include "cli/CliBasics.h"

/** Runs the command line (the arguments after the program's name) on the
    message thread and answers the exit status. Ctrl-C, SIGTERM and SIGHUP end
    a run cleanly with status 3 (a Ctrl-C while a flash is written asks to be
    pressed again, when a person is there: StopRequests); output to a closed pipe is dropped and the run
    goes on (InterruptSignals). */
int runCli (const juce::StringArray& arguments, const CliSurroundings& surroundings);
