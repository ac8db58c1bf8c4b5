// velmora-updater-cli: the updater without a window (see --help).

#include "cli/CliRun.h"
#include "cli/InterruptSignals.h"
#include "update/UpdateHistory.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // An interruption even as the program starts or ends is an interruption,
    // and a reader that has gone kills nothing.
    InterruptSignals::takeForGood();
    juce::ScopedJuceInitialiser_GUI messageLoop;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    CliSurroundings surroundings;
    surroundings.version = VELMORA_VERSION;
    surroundings.historyFile = defaultHistoryFile();
    return runCli (arguments, surroundings);
}
