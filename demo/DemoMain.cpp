#include "demo/DemoApplication.h"
#include "demo/DemoCli.h"

#include <cstring>

JUCE_CREATE_APPLICATION_DEFINE (DemoApplication)

// "--cli" first runs the command-line updater against the simulated module;
// anything else runs the window.
int main (int argc, char* argv[])
{
    if (argc > 1 && std::strcmp (argv[1], "--cli") == 0)
        return runDemoCli (argc, argv);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
   #if JUCE_WINDOWS
    return juce::JUCEApplicationBase::main();
   #else
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
   #endif
}
