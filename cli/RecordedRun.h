#pragma once

// What a trace says of the run that made it, as the command line noted it:
// the command and its choices, the file it was given, how it ended.

#include "cli/CliOptions.h"
#include "device/MidiTrace.h"

#include <optional>

/** The run a trace recorded, read from its notes ("command ...", "... ended:
    TEXT (exit status N)", "update with NAME, ..."). */
struct RecordedRun
{
    CliOptions::Command command = CliOptions::Command::none;   // none: the trace names none
    bool all = false;           // update --all, verify --all
    juce::String port;          // --port, as given
    juce::String model;         // --model, as given
    juce::String fileName;      // the firmware file's name (never its folder)
    std::optional<int> exitStatus;   // none: the trace ends before the run did (cut short)
    juce::String ending;        // the ending's text
};

/** The note a traced run begins with: "command update --port "X" --model "Y" file "NAME"". */
std::string commandNote (const CliOptions& options);

/** The run the trace's notes describe (older traces: what their notes hold). */
RecordedRun readRecordedRun (const midiTrace::File& trace);
