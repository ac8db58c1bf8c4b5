/*
 * Each action runs its replaceable function when one is set, and otherwise falls back to the real
 * program start or to JUCE's quit calls.
 */
#include "device/PlatformHooks.h"

#include "platform/ProgramStart.h"

bool PlatformHooks::startHandOverProgram (const char* programName) const
{
    const auto program = workingFolder.getChildFile (programName);
    return startProgram ? startProgram (program) : startProgramWithoutShell (program);
}

void PlatformHooks::askToQuit() const
{
    // With neither a hook nor a running JUCE application, the request does nothing.
    if (requestQuit)
        requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void PlatformHooks::quitAtOnce() const
{
    if (quitNow)
        quitNow();
    else
        juce::JUCEApplicationBase::quit();
}
