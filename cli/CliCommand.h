#pragma once

#include "cli/CliBasics.h"
#include "cli/ModuleHistory.h"
#include "cli/ModuleLookout.h"
#include "cli/ModuleRun.h"
#include "cli/RunLoop.h"

#include <functional>
#include <memory>

class CliOutput;

/** One command on one module (list, update, verify): its run, what it
    reports, and the exit status. The replay gives it a check, made every
    turn, that ends the run early with its text (the trace was departed from:
    nothing more will answer). */
class CliCommand : private ModuleRunReporter,
                   private RunLoop::Owner
{
public:
    CliCommand (const CliOptions& options, MidiPortBackend& ports, const CliSurroundings& surroundings, CliOutput& output,
                std::function<juce::String()> endEarly = {});
    ~CliCommand() override;

    /** Runs the command to its end; answers the exit status. */
    int execute();
    /** How the run ended, in words (once it has). */
    juce::String endingText() const { return run->getEnding().text; }

private:
    void endDryRun();
    void warnBeforeStopping (const std::vector<ModuleRun*>&) override;
    void turnEnded (double now) override;
    void noModuleWithin();
    void severalPicked();
    void statusChanged (ModuleRun&, const juce::String& text) override;
    void progressChanged (ModuleRun&, const ModuleProgress& progress, bool lineDue) override;
    void moduleRead (ModuleRun&, const ModuleFacts& module) override;
    void noted (ModuleRun&, const juce::String& text) override;
    void resulted (ModuleRun&, const juce::String& text) override;

    const CliOptions& options;
    CliOutput& output;
    ModuleLookout lookout;
    ModuleHistory history;   // the module's last update, once it is read
    std::unique_ptr<ModuleRun> run;
    RunLoop loop;
    MidiTrace* const trace;
    const std::function<juce::String()> portChoice;   // what --port picked, when not one module
    const std::function<juce::String()> endEarly;
    double startedMs = 0.0;
};
