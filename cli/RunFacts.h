#pragma once

#include "session/SessionState.h"

#include <juce_core/juce_core.h>

#include <optional>

class MidiTrace;

/** The job under way on a module, as the command line shows it: the session's
    phase and its one steady fraction over the job, with the time the job has
    taken and the time it still needs. */
struct ModuleProgress
{
    SessionPhase phase = SessionPhase::starting;
    double fraction = 0.0;                // 0 to 1, never going back within a job
    juce::int64 bytesDone = 0, bytesTotal = 0;
    double elapsedSeconds = 0.0;          // since the job began
    double secondsLeft = -1.0;            // -1: too little done to tell
    double bytesPerSecond = -1.0;         // of the job's main work, over the whole job; -1: too soon to tell
};

/** The job's progress from the session's facts and the seconds since it
    began: the one place where the time left is worked out, from the steady
    fraction alone. */
ModuleProgress moduleProgress (const SessionState& state, double elapsedSeconds);

/** How a module's run ended. */
enum class RunOutcome
{
    listed,          // its versions were read
    updated,         // written and verified
    matches,         // the flash holds the image
    differs,         // it does not
    warning,         // a warning ended it
    refused,         // the file may not be used for it
    leftAlone,       // no file, or no model, for it
    handedOver,      // it belongs to another updater program
    interrupted,     // Ctrl-C, SIGTERM, SIGHUP
    noAnswer         // no readout within --wait
};

/** "listed", "updated", ... as the JSON lines name them. */
const char* runOutcomeName (RunOutcome outcome);

/** A module's run as it ended: its last JSON line and its line of a bench's summary. */
struct ModuleEnding
{
    juce::String port;                    // its input port, as the command line names it
    ModuleIdentity identity;              // where that port sits; empty: not known
    juce::String model;                   // empty: not known
    RunOutcome outcome = RunOutcome::noAnswer;
    int exitStatus = 1;                   // CliExit
    int warningCode = 0;                  // 0: no warning ended it
    bool halfWritten = false;             // the flash was being changed, and the update did not complete
    juce::String buildBefore, buildAfter; // empty: not read (after: or not known, the flash may be half-written)
    juce::File file;                      // none: no file was given
    juce::int64 firstDifference = -1;     // -1: none, or not known
    double elapsedSeconds = 0.0;
    juce::String text;                    // "updated and verified", "warning 42, may be half-written", ...
};

/** What became of the run's --trace. */
struct TraceFacts
{
    juce::File file;
    juce::String failure;          // why it is not whole; empty: written whole
    juce::uint64 linesDropped = 0; // event lines its reader did not keep up with
};

/** Ends the run's trace (what is queued is written, a slow reader given a
    moment) and says what became of it; nothing when no trace was asked for. */
std::optional<TraceFacts> finishTrace (MidiTrace* trace);
