#include "cli/CliRun.h"
#include "cli/CommandLineArguments.h"
#include "demo/DemoApplication.h"
#include "demo/DemoCli.h"

#include <iostream>

JUCE_CREATE_APPLICATION_DEFINE (DemoApplication)

// "--cli" first runs the command-line updater against the simulated module;
// anything else runs the window.
int main (int argc, char* argv[])
{
    // Either way, an argument that is not UTF-8 is refused before anything is opened.
    const auto commandLine = readCommandLine (argc, argv);
    if (commandLine.error.isNotEmpty())
    {
        std::cerr << "velmora-updater-demo: " << commandLine.error << std::endl;
        return CliExit::usage;
    }

    if (commandLine.arguments.size() > 0 && commandLine.arguments[0] == "--cli")
        return runDemoCli (commandLine.arguments);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
   #if JUCE_WINDOWS
    return juce::JUCEApplicationBase::main();
   #else
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
   #endif
}
