#pragma once

// Runs another program of the test machine (the command-line updater) with
// its standard output and standard error going into files.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** How a program run ended: its exit status (-1 when it did not exit by
    itself) and how long it took. */
struct ProgramRun
{
    int exitStatus = -1;
    double ms = 0;
};

/** Starts arguments[0] without a shell, with one more environment entry;
    stops it after the timeout. */
ProgramRun runProgram (const std::vector<std::string>& arguments, const juce::File& outputFile,
                       const juce::File& messagesFile, const std::string& environmentEntry, int timeoutMs);
