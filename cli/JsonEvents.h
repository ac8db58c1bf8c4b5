#pragma once

#include "cli/RunFacts.h"
#include "cli/UpdatePlan.h"
#include "session/SessionReports.h"

#include <juce_core/juce_core.h>

/** The lines --json writes, version 1, as docs/JSON.md lists them: each
    object starts with "v" and "event", and every line about a module names
    it by "port". The one place their names and values are made: a run on
    one module and a bench of many write the same lines. */
namespace JsonEvents
{
    constexpr int version = 1;

    /** The module's versions have been read. */
    juce::var module (const juce::String& port, const ModuleFacts& module, const juce::String& incompleteLastUpdate = {});

    /** The file given to the module has been checked. */
    juce::var file (const juce::String& port, const FileFacts& file);

    /** update: what will be done to the module, before anything is written. */
    juce::var plan (const PlanRow& row, bool dryRun);

    /** The job under way moved on. */
    juce::var progress (const juce::String& port, const ModuleProgress& progress);

    /** A warning, with the window's code, title and text. */
    juce::var warning (const juce::String& port, const SessionWarning& warning);

    /** The module is handed to another updater program (which is not started). */
    juce::var handOver (const juce::String& port, const juce::String& program, bool bootMode);

    /** A bench's module has left the port lists during the run: its run
        ends (with warning 8); halfWritten when its flash was being changed. */
    juce::var moduleLeft (const juce::String& port, const ModuleIdentity& identity, bool halfWritten);

    /** A bench's module that left is on the port lists again: it is not
        taken up by this run. */
    juce::var moduleBack (const juce::String& port, const ModuleIdentity& identity);

    /** A module that was not on the lists when the run began has appeared:
        it is not taken up by this run, and the run ends with status 1. */
    juce::var moduleAppeared (const juce::String& port, const ModuleIdentity& identity);

    /** How the module's run ended: its last line. */
    juce::var moduleResult (const ModuleEnding& ending);

    /** The end of the run: its last line. With the run's trace, when one was asked for. */
    juce::var result (const juce::String& command, bool all, int modules, int exitStatus,
                      const std::optional<TraceFacts>& trace = std::nullopt);
}
