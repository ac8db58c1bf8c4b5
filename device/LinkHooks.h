#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What the device link asks of the application when it hands a module over to
    the separate updater program. Empty functions mean: start the program with
    an argument vector (never through a shell), and post the application's quit
    request.
*/
struct LinkHooks
{
    std::function<void (const juce::File&)> startProgram;
    std::function<void()> requestQuit;
};

/** Starts a program file with no arguments and no shell; a failure is not reported. */
void startProgramWithoutShell (const juce::File& program);
