#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** The actions the updater takes beyond its window and its ports: starting
    the separate updater program when it hands a module over, and ending.

    One seam for both hand-overs (the link's, for a module whose port lacks
    "LP46", and the window's, for a module in boot mode) and every quit. The
    program leaves the functions empty; tests and the demo replace them.
*/
struct PlatformHooks
{
    /** Starts a program and answers whether it started; empty means a child
        process without a shell (startProgramWithoutShell). */
    std::function<bool (const juce::File&)> startProgram;

    /** Asks for the end of the program; empty means the application's quit request. */
    std::function<void()> requestQuit;

    /** Ends the program at once (the boot-mode hand-over); empty means JUCEApplicationBase::quit(). */
    std::function<void()> quitNow;

    /** Where the separate updater programs are looked for: the working folder. */
    juce::File workingFolder = juce::File::getCurrentWorkingDirectory();

    /** Starts the separate updater program of this name in the working folder;
        answers whether it started. */
    bool startHandOverProgram (const char* programName) const;
    void askToQuit() const;
    void quitAtOnce() const;
};

/** The separate updater programs, in the working folder: the one a module
    whose port lacks "LP46" is handed to, and the one for a module in boot mode. */
inline constexpr const char* linkHandOverProgramName = "Velmora Firmware Updater.exe";
inline constexpr const char* bootHandOverProgramName = "Velmora  Firmware Updater.exe";
