#pragma once

#include <juce_core/juce_core.h>

/** The program's arguments as text, or why they cannot be taken as such. */
struct CommandLineArguments
{
    juce::StringArray arguments;   // argv[first] onwards
    juce::String error;            // not empty: an argument is not valid UTF-8
};

/** Takes argv[first] to argv[argc - 1] as UTF-8. An argument that is not
    valid UTF-8 (a name in another encoding, say) would be read as other
    characters and name another file: the first such argument is refused,
    with its position on the command line (argv[1] is argument 1) and its
    bytes, the bad ones shown as \xe9. The arguments are then empty. */
CommandLineArguments readCommandLine (int argc, const char* const* argv, int first = 1);
