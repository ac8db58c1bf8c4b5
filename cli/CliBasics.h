#pragma once

// What every part of the command line shares: what it runs on, and the exit
// statuses.

#include "cli/CliOptions.h"
#include "device/MidiPorts.h"

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <functional>
#include <optional>

class MidiTrace;

/** What the command-line updater runs on: the system's MIDI ports, or the
    demo's simulated module. */
struct CliSurroundings
{
    /** Null: the system's ports. */
    MidiPortBackend* ports = nullptr;

    juce::String programName = "velmora-updater-cli";
    juce::String version;

    /** Where updates are recorded and history reads. */
    juce::File historyFile;

    std::ostream* results = nullptr;    // null: standard output
    std::ostream* messages = nullptr;   // null: standard error

    /** Where a question's answer is read: null, standard input. */
    std::istream* answers = nullptr;
    /** Whether a person is there to be asked (a question, a Ctrl-C to
        confirm): unset, when standard input is a terminal. */
    std::optional<bool> personAtTerminal;
    /** Where the MIDI talk and the runs' events are recorded; runCli sets it
        from --trace. Null: nothing is recorded. */
    MidiTrace* trace = nullptr;
    /** What --port picked when that is not one module (portChoiceText());
        runCli sets it from --port. Unset, or empty: nothing to say. */
    std::function<juce::String()> portChoice;
};

/** The exit statuses, as --help states them. */
namespace CliExit
{
    enum : int { done = 0, warning = 1, usage = 2, interrupted = 3, notNewer = 4, departed = 5, notReplayable = 6 };
}
