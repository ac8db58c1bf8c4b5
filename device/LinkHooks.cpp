#include "device/LinkHooks.h"

void startProgramWithoutShell (const juce::File& program)
{
    // An argument vector, not a command line: no folder or file name can
    // become part of a command.
    juce::ChildProcess process;
    process.start (juce::StringArray { program.getFullPathName() }, 0);
}
