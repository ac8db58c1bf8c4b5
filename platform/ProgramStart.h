#pragma once

#include <juce_core/juce_core.h>

/** Starts a program file with no arguments and no shell. Answers false when it
    could not be started: no such file, or not a program this system can run. */
bool startProgramWithoutShell (const juce::File& program);
