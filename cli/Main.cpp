// velmora-updater-cli: the updater without a window (see --help).

#include "cli/CliRun.h"
#include "cli/CommandLineArguments.h"
#include "cli/InterruptSignals.h"
#include "update/UpdateHistory.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // An interruption even as the program starts or ends is an interruption,
    // and a reader that has gone kills nothing.
    InterruptSignals::takeForGood();
    CliSurroundings surroundings;

    // Before anything is opened: an argument read as other characters than
    // it holds would name another file or folder.
    const auto commandLine = readCommandLine (argc, argv);
    if (commandLine.error.isNotEmpty())
    {
        std::cerr << surroundings.programName << ": " << commandLine.error << std::endl;
        return CliExit::usage;
    }

    juce::ScopedJuceInitialiser_GUI messageLoop;

    surroundings.version = VELMORA_VERSION;
    surroundings.historyFile = defaultHistoryFile();
    return runCli (commandLine.arguments, surroundings);
}
