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
    /** Answers whether the program was started. */
    std::function<bool (const juce::File&)> startProgram;
    std::function<void()> requestQuit;

    /** Where the separate updater program is looked for. */
    juce::File workingFolder = juce::File::getCurrentWorkingDirectory();
};

/** The separate updater programs, in the working folder: the one a module
    whose port lacks "LP46" is handed to, and the one for a module in boot mode. */
inline constexpr const char* linkHandOverProgramName = "Velmora Firmware Updater.exe";
inline constexpr const char* bootHandOverProgramName = "Velmora  Firmware Updater.exe";

/** Starts a program file with no arguments and no shell. Answers false when it
    could not be started: no such file, or not a program this system can run. */
bool startProgramWithoutShell (const juce::File& program);
