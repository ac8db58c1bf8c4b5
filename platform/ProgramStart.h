#pragma once

#include <juce_core/juce_core.h>

/** Starts a program file with no arguments. Answers false when it could not be
    started: no such file, or not a program this system can run.

    No command line is built: on Windows the shell opens the file by its path
    (so a program that needs the administrator's rights gets the system's
    prompt), elsewhere it is spawned with an argument vector. */
bool startProgramWithoutShell (const juce::File& program);
