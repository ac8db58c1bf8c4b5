#include "cli/CliRun.h"
#include "cli/CommandLineArguments.h"
#include "demo/DemoCli.h"

#include <iostream>

// The demo's command-line half alone, for builds without the window (the
// sanitizer runs that test no window): the same arguments as
// "velmora-updater-demo --cli ...", the same checks and the same output.
int main (int argc, char* argv[])
{
    const auto commandLine = readCommandLine (argc, argv);
    if (commandLine.error.isNotEmpty())
    {
        std::cerr << "velmora-updater-demo: " << commandLine.error << std::endl;
        return CliExit::usage;
    }

    if (commandLine.arguments.size() > 0 && commandLine.arguments[0] == "--cli")
        return runDemoCli (commandLine.arguments);

    std::cerr << "velmora-updater-demo: this build has no window; only --cli runs" << std::endl;
    return CliExit::usage;
}
